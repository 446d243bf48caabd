#!/usr/bin/env bash
# Installs every Debian package needed to build and test BRAX TX9 (Debian 12).
# Idempotent: when everything is present it changes nothing and needs no network.
set -euo pipefail

PACKAGES=(
    # build tools
    build-essential g++ cmake ninja-build ccache pkg-config git python3
    # sanitizer and fuzzing runs (scripts/sanitize.sh): clang 14 with its sanitizer runtimes and
    # libFuzzer, and llvm-14 for llvm-symbolizer (clang-14 only recommends it, and without it
    # the reports are bare addresses that no name-based suppression can match)
    clang-14 libclang-rt-14-dev llvm-14
    # the framework (JUCE 7 from Debian)
    juce-modules-source juce-tools
    # tests and benchmarks (valgrind: the engine's memcheck test, tests/memcheck)
    libgtest-dev libbenchmark-dev xvfb xauth valgrind
    # window tests: a window manager inside the virtual display, xprop, XTest clicks
    matchbox-window-manager x11-utils libxtst-dev
    # the feed signer's tests make throw-away RSA keys with OpenSSL
    openssl
    # the framework's Linux dependencies
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libx11-dev
    libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
    libglu1-mesa-dev libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev
    libwebkit2gtk-4.0-dev
    # run time: the desktop opener the plug-in hands web pages, the manual and folders to
    xdg-utils
    # art: the panel artwork generator (tools/panelart), run by the build
    python3-numpy python3-scipy python3-pil python3-fonttools
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: all packages present"
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

# sudo starts its command with a clean environment: the variable that keeps apt from asking
# questions is handed to apt-get through env, with or without sudo.
echo "install-deps: installing ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
