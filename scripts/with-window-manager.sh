#!/usr/bin/env bash
# Runs a command inside the current X display with a small window manager running, so
# that programs opening real windows see the window-manager properties they read.
# Used under xvfb-run:  xvfb-run -a -s "-screen 0 1920x1080x24" scripts/with-window-manager.sh ctest ...
set -euo pipefail

if [ -z "${DISPLAY:-}" ]; then
    echo "with-window-manager: no DISPLAY" >&2
    exit 2
fi

wm_pid=""
if command -v matchbox-window-manager >/dev/null 2>&1; then
    matchbox-window-manager -use_titlebar no -use_cursor no >/dev/null 2>&1 &
    wm_pid=$!
    trap 'kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true' EXIT
    # Give the window manager a moment to take over the root window.
    for _ in $(seq 1 50); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
            break
        fi
        sleep 0.1
    done
else
    echo "with-window-manager: matchbox-window-manager not installed; running without one" >&2
fi

"$@"
