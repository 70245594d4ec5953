#!/bin/sh
# The LV2 bundle inside a real DAW: Ardour 7, headless, finds it by URI on
# LV2_PATH, instantiates it, sets non-default controls on their own scales,
# saves the session and renders it from a fresh process that restores the
# plug-in from the saved session; a reload reads the controls back. The
# render must agree with the VST2 render tool's at the same settings once
# the one-second warm-up is over (Ardour runs the plug-in for a while before
# it exports, so the start differs).
#   ardour_lv2_test.sh BUNDLE RENDER WAVTOOL
# Skipped (exit 77) when Ardour is not installed.
set -eu
bundle=$1 render=$2 wav=$3
here=$(cd "$(dirname "$0")" && pwd)
uri=https://brindlewave.io/plugins/kestrovalin
command -v ardour7-lua >/dev/null 2>&1 && command -v ardour7-export >/dev/null 2>&1 \
	|| { echo "Ardour 7 not installed"; exit 77; }
command -v python3 >/dev/null 2>&1 || { echo "python3 not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; cat report.txt; exit 1; }
"$wav" make in.wav 48000 3
# Gain +25 dB, Volume -10 dB, Dry-Wet 50 %, Sidechain 150 Hz, Release at
# its longest (1.74 s), Ratio 0.25.
ARDOUR_RENDER_RELOAD=1 bash "$here/../hosts/ardour-render.sh" --lv2 "$bundle" "$uri" in.wav ardour.wav \
	0=25 1=-10 7=50 10=1 3=1.7396886 4=0.25 >report.txt 2>&1 || fail "the Ardour render failed"
grep -E '^(RESULT|PARAM [a-z]+ ([0-9]|10) )' report.txt

check() { grep -q "$1" report.txt || fail "Ardour did not report: $1"; }
check "RESULT info name=\"Kestrovalin\" creator=\"brindlewave\" category=\"Plugin\" unique_id=$uri inputs=2 outputs=2"
check 'RESULT io audio_in=2 audio_out=2 midi_in=0 midi_out=0 instances=1'
check 'RESULT set latency=3'
check 'RESULT reloaded latency=3'
check 'PARAM set 3 "Release" value=1.739689 range=\[0.40343,1.73969\] input=true'
check 'PARAM set 10 "Sidechain" value=1.000000 range=\[0,2\] input=true'
check '^OUTPUT .*ardour.wav'
# The session restores every control as it was set.
for i in 0 1 2 3 4 5 6 7 8 9 10; do
	set_line=$(grep "^PARAM set $i " report.txt | sed 's/^PARAM set //')
	back_line=$(grep "^PARAM reloaded $i " report.txt | sed 's/^PARAM reloaded //')
	[ -n "$set_line" ] && [ "$set_line" = "$back_line" ] || fail "control $i: set $set_line, restored $back_line"
done
grep -q '^PARAM reloaded 0 "Gain" value=25.000000' report.txt || fail "Gain not restored at 25 dB"

"$render" --quiet --set gain=0.5 --set volume=0.8 --set dry-wet=0.5 --set sidechain=0.5 \
	--set release=1 --set ratio=0.25 in.wav ours.wav >/dev/null
figures=$("$wav" compare ardour.wav ours.wav 0 96000) || true
echo "Ardour against the render tool after 2 s: $figures"
echo "$figures" | awk '{ exit !($8 > -40 && $11 < -60) }' || fail "Ardour's render differs from the render tool's"
