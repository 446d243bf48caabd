#!/usr/bin/env bash
# Long fuzzing runs: builds the libFuzzer targets without the address sanitizer, at -O2
# with the undefined-behaviour checks compiled as traps (no run-time library, a fault
# stops the run with an illegal instruction), the whole build instrumented for coverage,
# and runs each target for a number of inputs. scripts/sanitize.sh asan runs the same
# targets briefly under the address sanitizer, which is the place to look at a finding
# closely.
#
# Usage: scripts/fuzz.sh [--runs N] [--parallel K] [--build-only] [target...]
#   --runs N       inputs per target (default 1000000)
#   --parallel K   targets run at the same time (default 3, at most 3)
#   target         brax_fuzz_<what> or just <what> (default: every target)
# Build folder: build-fuzz in $BRAX_SANITIZE_ROOT (default: the build root, $BRAX_BUILD_DIR's
# folder or the checkout). BRAX_JOBS limits parallel compile jobs (default 3). Each run
# writes fuzz-logs/<target>.log there, grows fuzz-corpus/<target> (the committed seeds are
# only read) and leaves any crashing input in fuzz-artifacts/. Prints each target's final
# "#N DONE" line and exits non-zero when any run failed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/clang-builds.sh"
DIR="$OUT/build-fuzz"
JOBS="${BRAX_JOBS:-3}"

RUNS=1000000
PARALLEL=3
BUILD_ONLY=0
TARGETS=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS="$2"; shift 2 ;;
        --parallel) PARALLEL="$2"; shift 2 ;;
        --build-only) BUILD_ONLY=1; shift ;;
        -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
        -*) echo "fuzz: unknown option $1" >&2; exit 2 ;;
        *) t="$1"; [[ "$t" == brax_fuzz_* ]] || t="brax_fuzz_$t"; TARGETS+=("$t"); shift ;;
    esac
done
[ "$PARALLEL" -ge 1 ] 2>/dev/null || PARALLEL=1
[ "$PARALLEL" -le 3 ] || PARALLEL=3
if [ ${#TARGETS[@]} -eq 0 ]; then
    TARGETS=(brax_fuzz_host_state brax_fuzz_preset_file brax_fuzz_clap brax_fuzz_font_facts
             brax_fuzz_film_strip brax_fuzz_feed)
fi

# Per-target limits, a little above the largest seed. The font target's speed is set by
# damaged character maps that name up to every code point there is (the reader's own
# bound), not by the input length: a smaller limit does not make it faster, and would cut
# the symbol font seed (whole, its maps near the end) before its tables.
max_len() {
    case "$1" in
        brax_fuzz_font_facts) echo 49152 ;;
        brax_fuzz_film_strip) echo 24576 ;;
        brax_fuzz_host_state|brax_fuzz_clap) echo 8192 ;;
        brax_fuzz_preset_file|brax_fuzz_feed) echo 4096 ;;
        *) echo 4096 ;;
    esac
}

"$ROOT/scripts/install-deps.sh" >/dev/null || exit 1

# -fsanitize=fuzzer-no-link instruments everything for coverage; the targets link the
# fuzzer itself. The framework reads the exponent digits of a number into an int without
# a bound: that one overflow check is left out of its text functions (the ignore list).
# Without a sanitizer run-time nothing exports the fuzzer's coverage symbols to the CLAP
# module the CLAP target loads: the targets export their own (-rdynamic).
FLAGS="-O2 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link -fsanitize=undefined -fsanitize-trap=undefined"
FLAGS="$FLAGS -fsanitize-ignorelist=$ROOT/scripts/sanitizers/ubsan-trap.ignore"
cmake -S "$ROOT" -B "$DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" \
    -DCMAKE_C_FLAGS="$FLAGS" -DCMAKE_CXX_FLAGS="$FLAGS" \
    -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$FLAGS -rdynamic" -DCMAKE_SHARED_LINKER_FLAGS="$FLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$FLAGS" \
    -DBRAX_BUILD_TESTS=ON -DBRAX_BUILD_TOOLS=OFF -DBRAX_BUILD_FUZZERS=ON -DBRAX_FUZZ_UB_TRAPS=ON >/dev/null || exit 1
cmake --build "$DIR" --parallel "$JOBS" --target "${TARGETS[@]}" || exit 1
[ "$BUILD_ONLY" -eq 1 ] && exit 0

mkdir -p "$DIR/fuzz-logs" "$DIR/fuzz-artifacts" "$DIR/fuzz-home/.config"

run_one() { # target
    local t="$1" work="$DIR/fuzz-corpus/$1" seeds="$ROOT/tests/fuzz/corpus/$1"
    mkdir -p "$work"
    (cd "$DIR" && HOME="$DIR/fuzz-home" XDG_CONFIG_HOME="$DIR/fuzz-home/.config" \
        nice -n 10 "$DIR/tests/fuzz/$t" -runs="$RUNS" -max_len="$(max_len "$t")" \
            -rss_limit_mb=2048 -timeout=30 -print_final_stats=1 \
            -artifact_prefix="$DIR/fuzz-artifacts/$t-" "$work" "$seeds") >"$DIR/fuzz-logs/$t.log" 2>&1
    echo $? >"$DIR/fuzz-logs/$t.status"
}

running=0
for t in "${TARGETS[@]}"; do
    if [ "$running" -ge "$PARALLEL" ]; then
        wait -n
        running=$((running - 1))
    fi
    echo "fuzz: $t ($RUNS runs) -> $DIR/fuzz-logs/$t.log"
    run_one "$t" &
    running=$((running + 1))
done
wait

failed=0
echo
echo "Fuzzing runs:"
for t in "${TARGETS[@]}"; do
    status="$(cat "$DIR/fuzz-logs/$t.status" 2>/dev/null || echo 1)"
    done_line="$(grep -E '^#[0-9]+[[:space:]]+DONE' "$DIR/fuzz-logs/$t.log" | tail -n 1)"
    if [ "$status" -eq 0 ] && [ -n "$done_line" ]; then
        echo "  PASS  $t: $done_line"
    else
        echo "  FAIL  $t (exit $status, see $DIR/fuzz-logs/$t.log)"
        failed=1
    fi
done
exit $failed
