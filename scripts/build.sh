#!/usr/bin/env bash
# Installs the dependencies, builds the plug-in modules in Release and installs them
# for the current user (~/.vst3, ~/.clap), and builds the tools under tools/ (benchmarks,
# screenshot program, component renderer, feed signer). Build folder: $BRAX_BUILD_DIR or
# <repo>/build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# ccache (when installed) finds what another checkout compiled: paths under the checkout
# are hashed relative to it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
BUILD_DIR="${BRAX_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/install-deps.sh"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DBRAX_BUILD_TESTS=OFF -DBRAX_BUILD_TOOLS=ON
cmake --build "$BUILD_DIR" --parallel "${BRAX_JOBS:-$(nproc)}"

ARTEFACTS="$BUILD_DIR/plugin/BraxTX9_artefacts/Release"
VST3="$ARTEFACTS/VST3/BRAX TX9.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/BRAX TX9.vst3"
cp -R "$VST3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/BRAX TX9.vst3"

CLAP="$BUILD_DIR/plugin/clap/BRAX TX9.clap"
if [ -e "$CLAP" ]; then
    mkdir -p "$HOME/.clap"
    rm -rf "$HOME/.clap/BRAX TX9.clap"
    cp "$CLAP" "$HOME/.clap/"
    echo "Installed $HOME/.clap/BRAX TX9.clap"
fi
