#!/usr/bin/env bash
# Keeps the rooms of the source tree apart: reads every #include "..." line
# under source/ and fails when one crosses a wall in the table below.
#
#   tests/layout/check-includes.sh [ROOT]    (ROOT defaults to the project)
#
# An include is resolved as the compiler would: beside the including file
# first, then from source/, the project root and tests/.
set -euo pipefail
root=$(cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}" && pwd)

# from (a folder under the root)  |  forbidden (a folder under the root)  |  why
rules=(
    "source/engine|source/plugin|the engine is a library of its own: it uses nothing of ours"
    "source/engine|source/presets|the engine is a library of its own: it uses nothing of ours"
    "source/engine|source/editor|the engine is a library of its own: it uses nothing of ours"
    "source/editor/widgets|source/plugin|widgets know no parameters: attachments in the editor bind them"
    "source/editor/widgets|source/engine|widgets know no engine"
    "source/presets|source/engine|presets need only the framework's processor and its parameters"
    "source|tools|shipped code never depends on the tools"
    "source|tests|shipped code never depends on the tests"
    "source|bench|shipped code never depends on the benchmarks"
)

# Folder of `file` relative to the root, or the empty string when outside it.
relative() {
    local path
    path=$(realpath -m "$1")
    case "$path" in
        "$root"/*) echo "${path#"$root"/}" ;;
        *) echo "" ;;
    esac
}

inside() { # inside PATH FOLDER
    [ "$1" = "$2" ] || [[ "$1" == "$2"/* ]]
}

violations=0
checked=0
while IFS= read -r -d '' file; do
    from=$(relative "$file")
    while IFS= read -r line; do
        target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        # Beside the file, then the include roots of the targets: source/ for
        # shipped code, the project root and tests/ for what may leak in.
        resolved=""
        for candidate in "$(dirname "$file")/$target" "$root/source/$target" "$root/$target" "$root/tests/$target"; do
            if [ -e "$candidate" ]; then
                resolved=$(relative "$candidate")
                break
            fi
        done
        # Not a file of ours: the framework or a generated header.
        [ -n "$resolved" ] || continue
        checked=$((checked + 1))
        for rule in "${rules[@]}"; do
            IFS='|' read -r room wall why <<<"$rule"
            if inside "$from" "$room" && inside "$resolved" "$wall"; then
                echo "$from includes \"$target\": $why"
                violations=$((violations + 1))
            fi
        done
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$root/source" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.inl' \) -print0)

if [ "$violations" -gt 0 ]; then
    echo "$violations include(s) cross a wall"
    exit 1
fi
echo "includes OK: $checked project includes under source/ checked against ${#rules[@]} rules"
