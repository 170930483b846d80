#!/usr/bin/env bash
# Counts the instructions the processor spends inside processBlock with
# valgrind's callgrind (the same count on every machine, unlike a timer):
# tovalen-render plays the built-in phrase plus 3 s of tail at 48 kHz in
# 512-frame blocks, once per oversampling factor, and the count is divided
# by the stereo frames rendered. Then the stages, inclusive, per frame.
# Usage: bench/callgrind.sh [build-dir] [oversampling-index...]
#   (index 1 is 2x, the default; 3 is 8x)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$root/build}")"
shift || true
factors=("$@")
[ ${#factors[@]} -gt 0 ] || factors=(1 3)

render="$build/tools/tovalen-render"
[ -x "$render" ] || { echo "no $render: build the tovalen-render target first" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is not installed" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Goals in instructions per stereo frame, by oversampling index.
goal=(0 1000 0 2200)

for index in "${factors[@]}"; do
    out="$work/callgrind.$index"
    valgrind --tool=callgrind --callgrind-out-file="$out" \
        --toggle-collect='AudioPluginAudioProcessor::processBlock(*' \
        "$render" -o "$work/render.wav" --float --tail 3 --block 512 \
        --set oversampling_factor="$index" > /dev/null 2>&1

    # Stereo frames rendered: the data chunk of the 32-bit float WAV, 8 bytes a frame.
    at=$(grep -obUa data "$work/render.wav" | head -n 1 | cut -d: -f1)
    frames=$(( $(od -An -tu4 -j $((at + 4)) -N4 "$work/render.wav" | tr -d ' ') / 8 ))
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out" | head -n 1)
    per=$((total / frames))
    line="oversampling $((1 << index))x: $per instructions per stereo frame ($total over $frames frames)"
    if [ "${goal[$index]}" -gt 0 ]; then
        verdict=$([ "$per" -le "${goal[$index]}" ] && echo "meets" || echo "misses")
        line="$line; goal <= ${goal[$index]}: $verdict"
    fi
    echo "$line"

    # Where they go: the engine's functions by inclusive count (a stage
    # inlined into its caller is counted there).
    callgrind_annotate --inclusive=yes --threshold=99 "$out" 2> /dev/null \
        | awk -v frames="$frames" '
            /tovalen::/ && /^ *[0-9,]+ / {
                count = $1; gsub(",", "", count)
                name = $0
                sub(/^ *[0-9,]+ +(\([^)]*\) +)?/, "", name)
                sub(/ \[[^]]*\]$/, "", name)
                sub(/^[^:]*:/, "", name)
                if (count / frames >= 5) printf "    %8.1f  %s\n", count / frames, substr(name, 1, 110)
            }' | head -n 30
done
