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

[ $fail -eq 0 ] && echo "LV2 bundle OK: $uri ($audio_ports audio ports, $parameters parameters)"
exit $fail
