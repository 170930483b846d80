#!/usr/bin/env bash
# Runs the LV2 bundle in a real LV2 host (jalv) on a dummy JACK server for a
# few seconds of audio: the plug-in must instantiate, process and shut down
# cleanly.
set -euo pipefail
bundle_parent=$(cd "$1" && pwd)
uri=$2

server="tovalen-test-$$"
export JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 > /dev/null 2>&1 &
jack_pid=$!
trap 'kill $jack_pid 2>/dev/null || true; wait $jack_pid 2>/dev/null || true' EXIT
# Wait for the server rather than a fixed time: a loaded machine starts it slowly.
if ! jack_wait -s "$server" -w -t 30 > /dev/null; then
    echo "the dummy JACK server did not start"; exit 1
fi

log=$(mktemp)
export LV2_PATH=$bundle_parent JACK_DEFAULT_SERVER=$server
# jalv reads commands from standard input; silence for 3 s keeps it running.
if ! (sleep 3) | timeout 30 jalv -s -n tovalen "$uri" > "$log" 2>&1; then
    echo "jalv failed:"; cat "$log"; exit 1
fi
for line in "Plugin:       $uri" "Sample rate:  48000 Hz" "JUCE_DEBUG = 0"; do
    if ! grep -qF "$line" "$log"; then
        echo "missing from jalv output: $line"; cat "$log"; exit 1
    fi
done
echo "jalv ran $uri"
