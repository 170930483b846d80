#!/usr/bin/env bash
# Builds the Standalone, runs it on a virtual X display and saves a picture
# of its window as docs/screenshot.png.
#   scripts/screenshot.sh [output.png]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
out="${1:-$root/docs/screenshot.png}"
app="$build/Tovalen_artefacts/Release/Standalone/KW_Tovalen"

# Tools from Debian packages, installed when missing.
need() {
    command -v "$1" >/dev/null 2>&1 || apt-get install -y "$2" >/dev/null
}
need xvfb-run xvfb
need import imagemagick
need xdotool xdotool

cmake --build "$build" --target Tovalen_Standalone -j2

mkdir -p "$(dirname "$out")"

# A throw-away home: the plug-in installs its factory presets below the
# documents folder, and the standalone keeps its settings there too.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

export APP="$app" OUT="$out"
HOME="$home" xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    "$APP" >/dev/null 2>&1 &
    pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT

    window=""
    for _ in $(seq 1 150); do
        window="$(xdotool search --onlyvisible --name KW_Tovalen 2>/dev/null | head -n 1 || true)"
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || { echo "the standalone exited early" >&2; exit 1; }
        sleep 0.2
    done
    [ -n "$window" ] || { echo "no window appeared" >&2; exit 1; }

    # Let the first frames paint before capturing.
    sleep 2
    import -window "$window" "$OUT"
'
echo "wrote $out"
