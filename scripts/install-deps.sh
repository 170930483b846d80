#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, but
# only those that are missing, so a second run costs nothing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    juce-modules-source juce-tools
    libflac-dev libvorbis-dev libogg-dev libsndfile1-dev
    libgtest-dev googletest libbenchmark-dev
    xvfb xauth lilv-utils jalv jackd2
    valgrind dragonfly-reverb-lv2
    # The sanitizer pass and the fuzz targets: Clang, its sanitizer and
    # libFuzzer runtimes, and the symbolizer that puts lines in reports.
    clang libclang-rt-dev llvm
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
