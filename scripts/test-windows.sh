#!/usr/bin/env bash
# Tests the Windows x64 build under Wine:
#   1. cross-builds the bundle, the Standalone and the Windows host test
#      (scripts/build-windows.sh --tests; skipped with --no-build);
#   2. checks that the bundle and the Standalone import Windows system DLLs only;
#   3. writes the fixed input signal (with the Windows test program itself) and
#      renders it with the Linux build's tovalen-render for each of the test's
#      cases: the reference outputs;
#   4. starts the Standalone under Wine and checks that it keeps running;
#   5. runs the Windows host test, which loads the bundle through the
#      framework's VST3 hosting and compares its outputs with those references.
#
#   scripts/test-windows.sh [--no-build] [gtest arguments...]
#
# The Linux renderer comes from build/ (or $TOVALEN_LINUX_BUILD_DIR) and is
# built there when missing or out of date.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TOVALEN_WINDOWS_BUILD_DIR:-$root/build-windows}
linux_build=${TOVALEN_LINUX_BUILD_DIR:-$root/build}
jobs=${JOBS:-2}
nice_cmd=(nice -n "${TOVALEN_NICE:-15}")
# Lets a shared development machine serialise builds of build/ (e.g. "flock FILE").
read -r -a linux_build_wrapper <<< "${TOVALEN_LINUX_BUILD_WRAPPER:-}"

do_build=1
gtest_args=()
for arg in "$@"; do
    case "$arg" in
        --no-build) do_build=0 ;;
        -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
        *) gtest_args+=("$arg") ;;
    esac
done

log() { echo "== $*" >&2; }
fail() { echo "test-windows.sh: $*" >&2; exit 1; }

# ---- 1. Windows build ---------------------------------------------------------
if [ "$do_build" -eq 1 ]; then
    "$root/scripts/build-windows.sh" --tests
fi

artefacts=$build/Tovalen_artefacts/Release
bundle_dll=$artefacts/VST3/KW_Tovalen.vst3/Contents/x86_64-win/KW_Tovalen.vst3
standalone=$artefacts/Standalone/KW_Tovalen.exe
test_exe=$build/tests/windows/tovalen_windows_tests.exe
for f in "$bundle_dll" "$standalone" "$test_exe"; do
    [ -f "$f" ] || fail "missing $f (run scripts/build-windows.sh --tests)"
done

# ---- 2. imports -------------------------------------------------------------
# Everything else (C++ runtime, winpthread, zlib, png, jpeg) is linked in
# statically; a DLL outside this list would be missing on a user's machine.
system_dlls="advapi32 comctl32 comdlg32 dxgi gdi32 imm32 kernel32 msvcrt ole32 oleaut32
             opengl32 rpcrt4 shell32 shlwapi user32 uuid version winmm wininet ws2_32 wsock32"
check_imports() {
    local binary=$1 dlls dll name bad=0
    dlls=$(x86_64-w64-mingw32-objdump -p "$binary" | awk '/DLL Name:/ { print $3 }')
    [ -n "$dlls" ] || fail "no imports read from $binary"
    for dll in $dlls; do
        name=$(echo "${dll%.[dD][lL][lL]}" | tr '[:upper:]' '[:lower:]')
        case " $(echo $system_dlls) " in
            *" $name "*) ;;
            *) echo "  $(basename "$binary") imports $dll, which is not a Windows system DLL" >&2; bad=1 ;;
        esac
    done
    [ "$bad" -eq 0 ] || return 1
    echo "  $(basename "$binary"): $(echo $dlls)" >&2
}
log "checking DLL imports"
imports_ok=1
check_imports "$bundle_dll" || imports_ok=0
check_imports "$standalone" || imports_ok=0

# ---- 3. reference -------------------------------------------------------------
renderer=$linux_build/tools/tovalen-render
if [ "$do_build" -eq 1 ]; then
    if [ ! -f "$linux_build/CMakeCache.txt" ]; then
        [ -x "$root/scripts/install-deps.sh" ] && "$root/scripts/install-deps.sh"
        "${nice_cmd[@]}" cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=Release
    fi
    log "building the Linux renderer in $linux_build"
    "${linux_build_wrapper[@]}" "${nice_cmd[@]}" cmake --build "$linux_build" --target tovalen-render -j "$jobs"
fi
[ -x "$renderer" ] || fail "missing $renderer"

# A private Wine prefix, made once, keeps the user's ~/.wine untouched; the
# Mono and Gecko installers are declined, nothing here needs them.
export WINEPREFIX=${TOVALEN_WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating the Wine prefix $WINEPREFIX"
    wineboot --init > /dev/null 2>&1 || true
    wineserver --wait || true
    [ -f "$WINEPREFIX/system.reg" ] || fail "Wine could not create $WINEPREFIX"
fi
# Wine links the Windows user folders (Documents, ...) to the Unix home; make
# them folders of the prefix so that the plug-in's presets stay in here.
for folder in "$WINEPREFIX"/drive_c/users/*/*; do
    if [ -L "$folder" ]; then rm "$folder" && mkdir "$folder"; fi
done

# JUCE's message loop needs a display, even for a test without windows. Each
# run gets its own X server, so Wine's server and desktop, which outlive the
# program by a few seconds, are stopped with it: a later run would otherwise
# meet them still attached to a display that is gone.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
run_windows() {
    xvfb bash -c 'status=0; wine "$@" || status=$?; wineserver -k || true; exit $status' run "$@"
}

run_dir=$build/test-run
rm -rf "$run_dir" "$WINEPREFIX"/drive_c/users/*/Documents/KW_Tovalen
mkdir -p "$run_dir/home"
input=$run_dir/input.wav
references=$run_dir/linux-reference
mkdir -p "$references"

log "writing the fixed input"
run_windows "$test_exe" --write-input "$(winepath -w "$input")"
[ -s "$input" ] || fail "the test program wrote no input signal"

log "rendering the Linux references"
# The test program names the cases with the renderer arguments for each (block
# size, tempo, settings). A throw-away HOME: the renderer installs the factory
# presets there.
cases=$(run_windows "$test_exe" --list-reference-cases | tr -d '\r')
[ -n "$cases" ] || fail "the test program listed no reference cases"
while read -r name arguments; do
    # shellcheck disable=SC2086 # the arguments are plain words
    HOME=$run_dir/home "$renderer" "$input" -o "$references/$name.wav" --float --tail 0 $arguments
done <<< "$cases"

# ---- 4. Standalone smoke test --------------------------------------------------
# The application must come up and keep running (with its window and no audio
# device) rather than fail at start-up under a Windows runtime.
log "starting the Standalone under Wine"
standalone_ok=1
xvfb bash -c '
    wine "$1" > "$2" 2>&1 &
    pid=$!
    sleep 10
    if kill -0 "$pid" 2> /dev/null; then alive=1; else alive=0; fi
    kill "$pid" 2> /dev/null || true
    wineserver -k || true
    [ "$alive" -eq 1 ]' smoke "$standalone" "$run_dir/standalone.log" || standalone_ok=0
if [ "$standalone_ok" -eq 1 ]; then
    echo "  KW_Tovalen.exe still running after 10 s" >&2
else
    echo "  KW_Tovalen.exe exited within 10 s; its output is in $run_dir/standalone.log" >&2
fi

# ---- 5. host test -------------------------------------------------------------
log "running the Windows host test under Wine"
status=0
TOVALEN_LINUX_REFERENCE_DIR=$(winepath -w "$references") \
TOVALEN_WINDOWS_VST3_DLL=$(winepath -w "$bundle_dll") \
    run_windows "$test_exe" --gtest_output="xml:$(winepath -w "$run_dir/results.xml")" "${gtest_args[@]}" || status=$?

if [ -f "$run_dir/results.xml" ]; then
    total=$(sed -n 's/^<testsuites tests="\([0-9]*\)".*/\1/p' "$run_dir/results.xml")
    failed=$(sed -n 's/^<testsuites [^>]* failures="\([0-9]*\)".*/\1/p' "$run_dir/results.xml")
    skipped=$(grep -c '<skipped' "$run_dir/results.xml" || true)
    echo "windows: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
fi
[ "$standalone_ok" -eq 1 ] || fail "the Standalone did not keep running under Wine"
[ "$imports_ok" -eq 1 ] || fail "a binary imports a DLL that Windows does not have"
[ "$status" -eq 0 ] || fail "the Windows host test failed (exit $status)"
