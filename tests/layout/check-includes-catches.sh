#!/usr/bin/env bash
# The include check must catch each kind of crossing and nothing else: run it
# on a small tree (fixture/) with one crossing per wall beside allowed
# includes, and compare what it reports with the list below.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

expected='source/editor/widgets/Knob.h includes "../../engine/Engine.h"
source/editor/widgets/Slider.cpp includes "plugin/Parameters.h"
source/engine/Delay.cpp includes "presets/Presets.h"
source/plugin/Processor.cpp includes "../../tools/render/RenderOptions.h"
source/plugin/Processor.cpp includes "bench/Rig.h"
source/plugin/Processor.cpp includes "support/TemporaryHome.h"
source/presets/Browser.cpp includes "engine/Engine.h"'

output=$("$here/check-includes.sh" "$here/fixture")
status=$?
reported=$(grep ' includes ' <<<"$output" | sed -E 's/(includes "[^"]*"):.*/\1/' | LC_ALL=C sort)

fail=0
if [ $status -eq 0 ]; then
    echo "the check passed a tree with crossings"; fail=1
fi
if [ "$reported" != "$(LC_ALL=C sort <<<"$expected")" ]; then
    echo "reported crossings differ from the expected ones:"
    diff <(LC_ALL=C sort <<<"$expected") <(echo "$reported")
    fail=1
fi
[ $fail -eq 0 ] && echo "include check reports exactly the $(wc -l <<<"$expected") crossings of the fixture"
exit $fail
