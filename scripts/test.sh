#!/usr/bin/env bash
# Builds everything (plug-in formats, tools, tests, benchmarks), runs the
# whole Linux test suite, then the sanitizer pass (scripts/test-sanitizers.sh:
# the suites and fuzz targets under AddressSanitizer and UndefinedBehavior-
# Sanitizer), then cross-builds the Windows plug-in and runs its tests under
# Wine. Usage: scripts/test.sh [ctest arguments...]
# TOVALEN_SKIP_WINDOWS=1 leaves the Windows part out, TOVALEN_SKIP_SANITIZERS=1
# the sanitizer pass (quicker local runs).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=$(realpath -m "${TOVALEN_BUILD_DIR:-build}")
jobs=${TOVALEN_JOBS:-2}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j"$jobs"

# Some suites open real windows (the Standalone, editor screenshots): give
# them a virtual display when none is present.
linux_status=0
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" "$@" || linux_status=$?
else
    ctest --test-dir "$build_dir" --output-on-failure -j"$jobs" "$@" || linux_status=$?
fi

sanitizer_status=0
if [ "${TOVALEN_SKIP_SANITIZERS:-0}" != 1 ]; then
    scripts/test-sanitizers.sh "$@" || sanitizer_status=$?
fi

windows_status=0
if [ "${TOVALEN_SKIP_WINDOWS:-0}" != 1 ]; then
    TOVALEN_LINUX_BUILD_DIR=$build_dir TOVALEN_NICE=0 JOBS=$jobs scripts/test-windows.sh || windows_status=$?
fi

echo "Linux tests: $([ $linux_status -eq 0 ] && echo passed || echo FAILED)"
[ "${TOVALEN_SKIP_SANITIZERS:-0}" = 1 ] || echo "Sanitizer pass: $([ $sanitizer_status -eq 0 ] && echo passed || echo FAILED)"
[ "${TOVALEN_SKIP_WINDOWS:-0}" = 1 ] || echo "Windows tests: $([ $windows_status -eq 0 ] && echo passed || echo FAILED)"
[ $linux_status -eq 0 ] && [ $sanitizer_status -eq 0 ] && [ $windows_status -eq 0 ]
