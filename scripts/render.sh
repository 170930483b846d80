#!/usr/bin/env bash
# First run on a fresh machine: installs what is missing, builds only the
# command-line renderer, and renders the built-in test phrase through a
# factory preset. Arguments go to tovalen-render, e.g.
#   scripts/render.sh --set shimmer=0.9
#   scripts/render.sh my-guitar.wav -o renders/guitar.wav --preset "Delay 01 Dotted Stereo"
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build_dir=${TOVALEN_BUILD_DIR:-build}
jobs=${TOVALEN_JOBS:-2}

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target tovalen-render -j"$jobs"

renderer="$build_dir/tools/tovalen-render"

# Without an output of the caller's own, write the demo into renders/.
has_output=no
for arg in "$@"; do
    case "$arg" in
        -o|--output|-h|--help|--version|--list-presets|--list-parameters) has_output=yes ;;
    esac
done

if [ "$has_output" = yes ]; then
    exec "$renderer" "$@"
fi

mkdir -p renders
"$renderer" --preset "Shimmer 02 Medium" \
    -o renders/tovalen-demo.wav --spectrogram renders/tovalen-demo.png "$@"
echo "Listen to: $(pwd)/renders/tovalen-demo.wav"
echo "Spectrogram: $(pwd)/renders/tovalen-demo.png"
