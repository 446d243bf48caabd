#!/usr/bin/env bash
# Sanitizer and fuzzing runs (clang 14):
#   asan  builds the unit tests, the host tests (VST3 and CLAP, with their modules) and the
#         fuzz targets with the address and undefined-behaviour sanitizers, the whole build
#         instrumented for coverage, runs the tests, then every fuzz target briefly;
#   tsan  builds the core tests with the thread sanitizer and runs the processor's
#         thread tests (audio with parameter changes, MIDI learn, state save and restore
#         and program changes from other threads).
# Usage: scripts/sanitize.sh [asan|tsan|all] (default all). Build folders: build-asan and
# build-tsan in $BRAX_SANITIZE_ROOT (default: the build root, $BRAX_BUILD_DIR's folder or
# the checkout). BRAX_JOBS limits parallel jobs; BRAX_FUZZ_SECONDS sets each target's run.
# Prints one PASS or FAIL line per run and exits non-zero when any run failed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$ROOT/scripts/clang-builds.sh"
JOBS="${BRAX_JOBS:-$(nproc)}"
FUZZ_SECONDS="${BRAX_FUZZ_SECONDS:-20}"
WHAT="${1:-all}"
SUPP="$ROOT/scripts/sanitizers"

"$ROOT/scripts/install-deps.sh"

# The sanitizers name functions in their reports through llvm-symbolizer, and the suppressions
# in scripts/sanitizers/ match those names: without it every report is bare addresses and no
# suppression can match, so the runs would fail on what is suppressed. Stop here instead.
SYMBOLIZER="${BRAX_SYMBOLIZER:-/usr/lib/llvm-14/bin/llvm-symbolizer}"
if [ ! -x "$SYMBOLIZER" ]; then
    echo "sanitize: $SYMBOLIZER is missing (Debian package llvm-14): the sanitizer reports" >&2
    echo "sanitize: would be unsymbolised and the suppressions could not match them." >&2
    echo "sanitize: run scripts/install-deps.sh (it installs llvm-14), or set BRAX_SYMBOLIZER." >&2
    exit 1
fi
export ASAN_SYMBOLIZER_PATH="$SYMBOLIZER" # each run's options below name it too

results=()
failed=0
record() { # name status
    if [ "$2" -eq 0 ]; then results+=("PASS  $1"); else results+=("FAIL  $1"); failed=1; fi
}

# The optimisation level is the one in the flags (RelWithDebInfo would add its own -O2
# after it); the engine keeps its own. Only what the runs need is built: no tools.
# Debug information is line tables only: every report still names file and line in each
# frame, and full debug information made the framework's sources take a third longer.
configure() { # folder flags extra-cmake-args...
    local dir="$1" flags="$2"
    shift 2
    cmake -S "$ROOT" -B "$dir" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER="$CC_BIN" -DCMAKE_CXX_COMPILER="$CXX_BIN" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-DNDEBUG" \
        -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
        -DBRAX_BUILD_TESTS=ON -DBRAX_BUILD_TOOLS=OFF -DBRAX_BUILD_UI_RENDER=OFF "$@"
}

run_asan() {
    local dir="$OUT/build-asan"
    local flags="-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link"
    local start=$SECONDS
    # The framework build of the host programs is the test harness, not code under test:
    # it is left uninstrumented, which compiles in a third of the time. The module those
    # programs load, their tests and the sanitizer run-time in each are checked as before.
    if ! configure "$dir" "$flags" -DBRAX_BUILD_FUZZERS=ON -DBRAX_FUZZ_SECONDS="$FUZZ_SECONDS" \
        "-DBRAX_HOST_FRAMEWORK_OPTIONS=-fno-sanitize=all;-g0" \
        || ! cmake --build "$dir" --parallel "$JOBS"; then
        record "asan+ubsan build" 1
        return
    fi
    echo "sanitize: asan build took $((SECONDS - start)) s"

    # intercept_tls_get_addr=0: clang 14's run-time records each thread's dynamic TLS blocks (those
    # of the modules a program loads) for the leak checker, and takes a block that starts 16 bytes
    # into a page for the header of an old C library, reading its range from the 16 bytes before
    # it. A block from today's C library starts there by chance (about 1 in 256, always for some
    # sizes) and the range read is garbage; at the program's exit the leak checker's tracer scans
    # it and dies ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal error"),
    # whatever the program did. Off, those blocks are not scanned for roots: nothing of ours keeps
    # heap pointers only in thread-local storage.
    export ASAN_OPTIONS="external_symbolizer_path=$SYMBOLIZER:detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:intercept_tls_get_addr=0"
    export LSAN_OPTIONS="external_symbolizer_path=$SYMBOLIZER:suppressions=$SUPP/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="external_symbolizer_path=$SYMBOLIZER:print_stacktrace=1:halt_on_error=1:suppressions=$SUPP/ubsan.supp"

    start=$SECONDS
    # The same display as the test suite: a window manager and room for every size step.
    local log="$dir/asan-tests.log"
    (cd "$dir" && xvfb-run -a -s "-screen 0 3840x2160x24" "$ROOT/scripts/with-window-manager.sh" \
        ctest --test-dir "$dir" --parallel "$JOBS" --output-on-failure --timeout 1800 -LE fuzz) 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    # Should the leak checker's tracer still fail at a program's exit ("LeakSanitizer has
    # encountered a fatal error", which says nothing about the program), the failed tests run
    # once more.
    if [ "$rc" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$log"; then
        echo "sanitize: the leak checker itself failed; the failed tests run once more"
        (cd "$dir" && xvfb-run -a -s "-screen 0 3840x2160x24" "$ROOT/scripts/with-window-manager.sh" \
            ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout 1800)
        rc=$?
    fi
    record "asan+ubsan tests" "$rc"
    echo "sanitize: asan tests took $((SECONDS - start)) s"

    start=$SECONDS
    # Each target runs for a fixed time on one core: side by side, as many as the jobs.
    (cd "$dir" && ctest --test-dir "$dir" --parallel "$JOBS" --output-on-failure -L fuzz)
    record "fuzz targets (${FUZZ_SECONDS} s each)" $?
    echo "sanitize: fuzzing took $((SECONDS - start)) s"
}

run_tsan() {
    local dir="$OUT/build-tsan"
    local flags="-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=thread"
    local start=$SECONDS
    if ! configure "$dir" "$flags" -DBRAX_BUILD_CLAP=OFF \
        || ! cmake --build "$dir" --parallel "$JOBS" --target brax_core_tests; then
        record "tsan build" 1
        return
    fi
    echo "sanitize: tsan build took $((SECONDS - start)) s"

    start=$SECONDS
    TSAN_OPTIONS="external_symbolizer_path=$SYMBOLIZER:halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPP/tsan.supp" \
        "$dir/tests/brax_core_tests" --gtest_filter='ProcessorThreads.*:Processor.*:MidiLearn*:HostState*:ProgramsAndSlots*'
    record "tsan processor threads" $?
    echo "sanitize: tsan tests took $((SECONDS - start)) s"
}

case "$WHAT" in
    asan) run_asan ;;
    tsan) run_tsan ;;
    all) run_asan; run_tsan ;;
    *) echo "usage: $0 [asan|tsan|all]" >&2; exit 2 ;;
esac

echo
echo "Sanitizer and fuzzing runs:"
for r in "${results[@]}"; do echo "  $r"; done
exit $failed
