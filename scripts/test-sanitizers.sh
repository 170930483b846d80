#!/usr/bin/env bash
# The sanitizer pass of the test command: builds the engine, plug-in, presets
# and renderer suites and the fuzz targets with Clang's AddressSanitizer and
# UndefinedBehaviorSanitizer (one sanitized build of the framework serves
# them all), runs the suites, then runs each fuzz target for a fixed time
# from its seed corpus and kept inputs. Any sanitizer report fails the run.
#
#   scripts/test-sanitizers.sh [ctest arguments...]
#
# Build folder: build-sanitize/ (or $TOVALEN_SANITIZE_BUILD_DIR).
# TOVALEN_FUZZ_SECONDS sets each fuzz target's time (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

build_dir=$(realpath -m "${TOVALEN_SANITIZE_BUILD_DIR:-build-sanitize}")
jobs=${TOVALEN_JOBS:-2}
fuzz_seconds=${TOVALEN_FUZZ_SECONDS:-30}
fuzz_targets=(host_chunk preset_file parameter_text audio_file)

# -O1 rather than the release -O3, at which the instrumented framework is
# slow to compile; the sanitizers see the same code paths either way.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DTOVALEN_SANITIZERS=address,undefined -DTOVALEN_FUZZ=ON -DTOVALEN_BUILD_BENCHMARKS=OFF

# Only what this pass runs: no plug-in bundles, editor suite or benchmarks.
targets=(tovalen_engine_tests tovalen_plugin_tests tovalen_presets_tests tovalen_render_tests tovalen-render
         tovalen_fuzz_corpus)
for target in "${fuzz_targets[@]}"; do
    targets+=("tovalen_replay_$target" "tovalen_fuzz_$target")
done
# The seed corpora are written by a sanitized program as well: its options
# must already be in force at build time.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/tests/sanitizers/ubsan-suppressions.txt"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan-suppressions.txt"
cmake --build "$build_dir" -j"$jobs" --target "${targets[@]}"

status=0
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" "$@" || status=$?
else
    ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" "$@" || status=$?
fi

# Each target explores from its seeds and kept inputs, as many at once as
# there are jobs; what it adds goes to a scratch corpus, and anything it
# finds is written beside it for keeping.
fuzz_dir=$build_dir/fuzz-run
rm -rf "$fuzz_dir"
fuzz() {
    local target=$1
    mkdir -p "$fuzz_dir/$target/corpus" "$fuzz_dir/$target/found"
    local kept=()
    [ -d "tests/fuzz/regressions/$target" ] && kept=("tests/fuzz/regressions/$target")
    "$build_dir/tests/fuzz/tovalen_fuzz_$target" \
        -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=4096 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$fuzz_dir/$target/found/" \
        "$fuzz_dir/$target/corpus" "$build_dir/tests/fuzz/seeds/$target" "${kept[@]}" \
        > "$fuzz_dir/$target.log" 2>&1
}
pids=()
for target in "${fuzz_targets[@]}"; do
    fuzz "$target" &
    pids+=($!)
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || true
        pids=("${pids[@]:1}")
    fi
done
wait || true

for target in "${fuzz_targets[@]}"; do
    log=$fuzz_dir/$target.log
    if grep -q '^Done ' "$log" && [ -z "$(ls -A "$fuzz_dir/$target/found")" ]; then
        echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') inputs in ${fuzz_seconds} s, nothing found"
    else
        status=1
        echo "fuzz $target: FAILED; see $log, inputs in $fuzz_dir/$target/found/"
        tail -n 40 "$log"
    fi
done

exit $status
