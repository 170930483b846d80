#!/usr/bin/env bash
# On demand: the thread stress test under ThreadSanitizer. The audio thread
# runs processBlock while another automates parameters and saves and loads
# the state, and the message thread opens and closes the editor. Any race
# report fails the run.
#
#   scripts/thread-stress.sh [SECONDS]      (default 30)
#
# Build folder: build-tsan/ (or $TOVALEN_TSAN_BUILD_DIR); the first build
# compiles the framework once more, with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

build_dir=$(realpath -m "${TOVALEN_TSAN_BUILD_DIR:-build-tsan}")
jobs=${TOVALEN_JOBS:-2}
seconds=${1:-30}

# -O1 rather than the release -O3, at which the instrumented framework is
# slow to compile; the sanitizers see the same code paths either way.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
    -DTOVALEN_SANITIZERS=thread -DTOVALEN_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" -j"$jobs" --target tovalen_stress_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan-suppressions.txt"
export TOVALEN_STRESS_SECONDS=$seconds
run=("$build_dir/tests/tovalen_stress_tests")
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
fi
"${run[@]}"
