# Sourced by the sanitizer and fuzzing scripts: the folder their build folders go in.
# $BRAX_SANITIZE_ROOT when set; else the folder that holds $BRAX_BUILD_DIR; else the
# checkout ($ROOT, set by the script that sources this).
if [ -n "${BRAX_SANITIZE_ROOT:-}" ]; then
    OUT="$BRAX_SANITIZE_ROOT"
elif [ -n "${BRAX_BUILD_DIR:-}" ]; then
    OUT="$(dirname "$BRAX_BUILD_DIR")"
else
    OUT="$ROOT"
fi
