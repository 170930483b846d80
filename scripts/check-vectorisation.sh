#!/usr/bin/env bash
# Compiles the engine sources that hold the hot block loops with the
# compiler's vectorisation report and fails if any named loop is missing
# from it. Usage: scripts/check-vectorisation.sh [build-dir]
# The flags are taken from the build directory (Release) when it exists, so
# the check sees what ships.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
cxx="${CXX:-g++}"

# file:function whose loop must be vectorised. The helpers are listed rather
# than their callers: the report names the loop where it is written, also
# when it is inlined.
loops=(
    "source/engine/SignalBuffer.cpp:multiplyInto"   # scale, scaleRamped after the glide
    "source/engine/SignalBuffer.cpp:addInto"        # add, CrossMix
    "source/engine/SignalBuffer.cpp:addScaledInto"  # addScaled, addRamped after the glide
    "source/engine/DelayLineBlocks.cpp:addScaledRun"      # readAdd: 512 per diffuser block
    "source/engine/DelayLineBlocks.cpp:swapRun"           # processInPlace at a full-capacity delay
)

flags_file="$build/source/engine/CMakeFiles/tovalen_engine.dir/flags.make"
if [[ -f "$flags_file" ]]; then
    flags="$(sed -n 's/^CXX_FLAGS = //p' "$flags_file")"
else
    flags="-O3 -DNDEBUG -fno-math-errno -std=c++17"
fi

failed=0
declare -A reports
for entry in "${loops[@]}"; do
    file="${entry%%:*}"
    if [[ -z "${reports[$file]:-}" ]]; then
        # shellcheck disable=SC2086
        reports[$file]="$(cd "$root" && "$cxx" $flags -I source -c "$file" -o /dev/null -fopt-info-vec-optimized 2>&1 || true)"
    fi
done

for entry in "${loops[@]}"; do
    file="${entry%%:*}"
    function="${entry##*:}"
    # The function's lines: from its definition to the next closing brace in column 0.
    range="$(awk -v name="$function" '
        !start && $0 ~ ("^[A-Za-z].*[ *&]" name " \\(") && $0 !~ /;[[:space:]]*$/ { start = NR }
        start && !end && NR > start && /^}/ { end = NR }
        END { if (start && end) print start, end }' "$root/$file")"
    if [[ -z "$range" ]]; then
        echo "MISSING  $file:$function: function not found"
        failed=1
        continue
    fi
    read -r first last <<< "$range"
    found="$(printf '%s\n' "${reports[$file]}" | awk -F: -v f="$file" -v a="$first" -v b="$last" '
        $1 == f && $2 >= a && $2 <= b && /optimized: loop vectorized/ { print $2 ": " substr($0, index($0, "loop vectorized")); exit }')"
    if [[ -n "$found" ]]; then
        echo "ok       $file:$function (line $found)"
    else
        echo "MISSING  $file:$function (lines $first-$last): loop not vectorised"
        failed=1
    fi
done

if [[ $failed -ne 0 ]]; then
    echo "check-vectorisation: some hot loops are not vectorised" >&2
fi
exit $failed
