#!/usr/bin/env bash
# Cross-builds the Windows x64 VST3 bundle and Standalone on Debian with mingw-w64.
#
#   scripts/build-windows.sh [--tests]
#
# Results (below build-windows/, or $TOVALEN_WINDOWS_BUILD_DIR):
#   Tovalen_artefacts/Release/VST3/KW_Tovalen.vst3/Contents/x86_64-win/KW_Tovalen.vst3
#   Tovalen_artefacts/Release/Standalone/KW_Tovalen.exe
# With --tests it also builds the Windows host test that scripts/test-windows.sh runs.
#
# Installs what it needs with apt-get when missing (mingw-w64, Wine, Xvfb, zlib for
# mingw) and builds static mingw copies of libjpeg-turbo and libpng from Debian's
# source packages, cached in build-windows/deps so that later runs skip them.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOVALEN_WINDOWS_BUILD_DIR:-$root/build-windows}
deps=$build/deps
prefix=$deps/prefix
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
jobs=${JOBS:-2}
# The machine is shared: compile politely.
nice_cmd=(nice -n "${TOVALEN_NICE:-15}")

with_tests=0
for arg in "$@"; do
    case "$arg" in
        --tests) with_tests=1 ;;
        -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
        *) echo "build-windows.sh: unknown argument '$arg'" >&2; exit 2 ;;
    esac
done

log() { echo "== $*" >&2; }

mkdir -p "$build"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
apt_update_once() {
    if [ "$apt_updated" -eq 0 ]; then
        as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
        apt_updated=1
    fi
}

# ---- build machine packages -------------------------------------------------
packages=(cmake ninja-build dpkg-dev xvfb xauth
          gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 googletest juce-modules-source)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
    log "installing ${missing[*]}"
    apt_update_once
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y --no-install-recommends "${missing[@]}"
fi

# ---- static jpeg and png for mingw (not packaged for it) --------------------
# Debian's JUCE always uses the system's zlib, jpeg and png, so the Windows
# build needs mingw builds of them; they are made from Debian's own sources.
ensure_deb_src() {
    if [ -n "$(apt-get indextargets 'Created-By: Sources' 2>/dev/null)" ]; then
        return
    fi
    # Mirror the configured main archive as a source entry (same URI and suite).
    local line uri suite
    line=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' \
           | awk '$3 == "main" && $2 !~ /-(security|updates|backports)$/ { print; exit }')
    if [ -z "$line" ]; then
        echo "build-windows.sh: no Debian main archive configured for apt" >&2
        exit 1
    fi
    read -r uri suite _ <<< "$line"
    log "adding a deb-src entry for $suite main"
    as_root tee /etc/apt/sources.list.d/tovalen-deb-src.sources > /dev/null <<EOT
Types: deb-src
URIs: $uri
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOT
    apt_updated=0
    apt_update_once
}

fetch_source() { # source-package folder-prefix -> prints the unpacked source folder
    local package=$1 dir
    dir=$(find "$deps/src" -maxdepth 1 -type d -name "$2-*" 2> /dev/null | head -n 1)
    if [ -z "$dir" ]; then
        ensure_deb_src
        mkdir -p "$deps/src"
        (cd "$deps/src" && apt-get source -qq "$package" >&2)
        dir=$(find "$deps/src" -maxdepth 1 -type d -name "$2-*" 2> /dev/null | head -n 1)
    fi
    echo "$dir"
}

cross_cmake_lib() { # source-dir build-dir cmake-args...
    local src=$1 out=$2
    shift 2
    "${nice_cmd[@]}" cmake -S "$src" -B "$out" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" "$@" > "$out.configure.log"
    "${nice_cmd[@]}" cmake --build "$out" -j "$jobs" > "$out.build.log"
    cmake --install "$out" > "$out.install.log"
}

if [ ! -f "$prefix/lib/libjpeg.a" ] || [ ! -f "$prefix/include/jpegint.h" ]; then
    log "building static libjpeg-turbo for mingw"
    src=$(fetch_source libjpeg-turbo libjpeg-turbo)
    rm -rf "$deps/jpeg-build"; mkdir -p "$deps/jpeg-build"
    cross_cmake_lib "$src" "$deps/jpeg-build" \
        -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
    # JUCE includes jpeglib.h inside its own namespace after windows.h; the
    # generated guard then leaves 'boolean' undefined for C++, so define it there.
    sed -i 's/^#ifndef __RPCNDR_H__.*$/#if !defined(__RPCNDR_H__) || defined(__cplusplus)/' "$prefix/include/jconfig.h"
    grep -q 'defined(__cplusplus)' "$prefix/include/jconfig.h" || {
        echo "build-windows.sh: jconfig.h has no rpcndr guard to adjust" >&2; exit 1; }
    # JUCE defines JPEG_INTERNALS, which makes jpeglib.h include jpegint.h.
    cp "$src/jpegint.h" "$prefix/include/"
fi

if [ ! -f "$prefix/lib/libpng.a" ]; then
    log "building static libpng for mingw"
    src=$(fetch_source libpng1.6 libpng1.6)
    rm -rf "$deps/png-build"; mkdir -p "$deps/png-build"
    cross_cmake_lib "$src" "$deps/png-build" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON \
        -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
    [ -f "$prefix/lib/libpng.a" ] || cp "$prefix"/lib/libpng16*.a "$prefix/lib/libpng.a"
fi

# ---- the plug-in ------------------------------------------------------------
log "configuring $build"
test_flag=OFF
[ "$with_tests" -eq 1 ] && test_flag=ON
"${nice_cmd[@]}" cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DTOVALEN_WINDOWS_DEPS="$prefix" \
    -DTOVALEN_BUILD_TESTS=OFF -DTOVALEN_BUILD_BENCHMARKS=OFF \
    -DTOVALEN_BUILD_WINDOWS_TESTS="$test_flag" > "$build/configure.log" \
    || { cat "$build/configure.log" >&2; exit 1; }

targets=(Tovalen_VST3 Tovalen_Standalone)
[ "$with_tests" -eq 1 ] && targets+=(tovalen_windows_tests)
log "building ${targets[*]}"
"${nice_cmd[@]}" cmake --build "$build" -j "$jobs" --target "${targets[@]}"

bundle=$build/Tovalen_artefacts/Release/VST3/KW_Tovalen.vst3
echo "VST3 bundle: $bundle"
echo "Standalone:  $build/Tovalen_artefacts/Release/Standalone/KW_Tovalen.exe"
