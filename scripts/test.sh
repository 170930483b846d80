#!/usr/bin/env bash
# Builds everything (plug-in formats, tools, tests, benchmarks) and runs the
# whole test suite. Usage: scripts/test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${TOVALEN_BUILD_DIR:-build}
jobs=${TOVALEN_JOBS:-2}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$jobs"

# Some suites open real windows (the Standalone, editor screenshots): give
# them a virtual display when none is present.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" "$@"
fi
exec ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" "$@"
