#!/usr/bin/env bash
# Installs what the tests need, builds the module, every test and the tools (as
# scripts/build.sh does, so the README's tool commands work after either script), and runs
# the whole suite with ctest under a virtual display. Build folder: $BRAX_BUILD_DIR or
# <repo>/build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ccache (when installed) finds what another checkout compiled: paths under the checkout
# are hashed relative to it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
BUILD_DIR="${BRAX_BUILD_DIR:-$ROOT/build}"
JOBS="${BRAX_JOBS:-$(nproc)}"

"$ROOT/scripts/install-deps.sh"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBRAX_BUILD_TESTS=ON -DBRAX_BUILD_TOOLS=ON
cmake --build "$BUILD_DIR" --parallel "$JOBS"

# Tests that open real windows need a window manager inside the virtual display, and a
# screen that holds the editor at every size step with the editor's display margins
# (40 x 120) around it: 2400 x 1124 at 200 % with its drawer open, and 3600 x 1686 when a
# host draws it at a content scale of 1.5.
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 3840x2160x24" "$ROOT/scripts/with-window-manager.sh" \
    ctest --test-dir "$BUILD_DIR" --parallel "$JOBS" --output-on-failure --timeout 900
