#!/usr/bin/env bash
# Checks that an LV2 host finds the built bundle through its generated
# manifest: the plug-in's URI and name, its stereo audio ports, and the twenty
# parameters the bundle declares (as lv2:Parameter, which lilv reads from the
# bundle's data files).
set -euo pipefail
bundle_parent=$(cd "$1" && pwd)
uri=$2

export LV2_PATH=$bundle_parent
if ! lv2ls | grep -qx "$uri"; then
    echo "lv2ls does not list $uri; it lists:"; lv2ls; exit 1
fi

info=$(lv2info "$uri")
fail=0
if ! grep -q "Name: *KW_Tovalen$" <<<"$info"; then
    echo "lv2info does not name the plug-in KW_Tovalen"; fail=1
fi
audio_ports=$(grep -A3 'Port [0-9]*:' <<<"$info" | grep -c 'lv2core#AudioPort' || true)
if [ "$audio_ports" -ne 4 ]; then
    echo "expected 4 audio ports (stereo in, stereo out), found $audio_ports"; fail=1
fi

data=$(cat "$bundle_parent"/KW_Tovalen.lv2/*.ttl)
parameters=$(grep -c 'a lv2:Parameter' <<<"$data" || true)
if [ "$parameters" -ne 20 ]; then
    echo "expected 20 parameters, found $parameters"; fail=1
fi
for name in "Delay Tempo" "Delay Tempo Offset" "Delay Time" "Delay Time Offset" "Delay Sync" "Delay Offset Sync" \
            "Spread" "Repeats" "Speed 1" "Speed 2" "Speed 1 Snap" "Speed 2 Snap" "Diffusion" "Shimmer" \
            "Modulation" "High Cut" "Resonance" "Wet" "Oversampling" "Bypass"; do
    if ! grep -q "rdfs:label \"$name\"" <<<"$data"; then
        echo "parameter \"$name\" is not declared"; fail=1
    fi
done

# The maintainer's e-mail is a mailto: address, not a file path.
if ! grep -q 'foaf:mbox <mailto:' <<<"$data"; then
    echo "the maintainer's e-mail lacks mailto:"; fail=1
fi

# Every enumeration's labelled values lie on its range, from its minimum to
# its maximum in equal steps ("1/4" at 15 of 0..30), as a host offering the
# labels as a menu needs them.
enumerations=$(awk 'BEGIN { RS = " [.]\n"; bad = 0; count = 0 }
    /lv2:scalePoint/ {
        count++
        match ($0, /lv2:minimum [-0-9.e]+/); lo = substr ($0, RSTART + 12, RLENGTH - 12) + 0
        match ($0, /lv2:maximum [-0-9.e]+/); hi = substr ($0, RSTART + 12, RLENGTH - 12) + 0
        n = split ($0, parts, "rdf:value ")
        for (i = 2; i <= n; i++) {
            v = parts[i] + 0
            want = lo + (i - 2) * (hi - lo) / (n - 2)
            if (v < want - 1e-6 || v > want + 1e-6) { print "value " v " where " want " belongs"; bad = 1 }
        }
    }
    END { print count " enumerations"; exit bad }' "$bundle_parent"/KW_Tovalen.lv2/dsp.ttl) || {
    echo "enumeration values off their range:"; echo "$enumerations"; fail=1; }
if ! grep -qE '^[1-9][0-9]* enumerations$' <<<"$enumerations"; then
    echo "no enumerations found: $enumerations"; fail=1
fi
if ! grep -A1 'rdfs:label "1/4"' "$bundle_parent"/KW_Tovalen.lv2/dsp.ttl | grep -q 'rdf:value 15 ;'; then
    echo '"1/4" is not at 15'; fail=1
fi

[ $fail -eq 0 ] && echo "LV2 bundle OK: $uri ($audio_ports audio ports, $parameters parameters)"
exit $fail
