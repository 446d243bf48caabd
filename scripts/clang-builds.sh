# Sourced by the sanitizer and fuzzing scripts, which build with clang beside the ordinary
# build. OUT: the folder their build folders go in: $BRAX_SANITIZE_ROOT when set; else the
# folder that holds $BRAX_BUILD_DIR; else the checkout ($ROOT, set by the script that sources
# this). CC_BIN and CXX_BIN: the compilers ($BRAX_SANITIZE_CC, $BRAX_SANITIZE_CXX; clang 14).
if [ -n "${BRAX_SANITIZE_ROOT:-}" ]; then
    OUT="$BRAX_SANITIZE_ROOT"
elif [ -n "${BRAX_BUILD_DIR:-}" ]; then
    OUT="$(dirname "$BRAX_BUILD_DIR")"
else
    OUT="$ROOT"
fi
CC_BIN="${BRAX_SANITIZE_CC:-clang-14}"
CXX_BIN="${BRAX_SANITIZE_CXX:-clang++-14}"

# ccache (when installed) finds what another checkout compiled: paths under the checkout are
# hashed relative to it, and the line tables' build folder is not hashed.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
