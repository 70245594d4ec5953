#!/bin/sh
# The plug-in inside a real DAW: Ardour 7, headless, scans, instantiates,
# saves and restores it and renders three seconds of the demo through it.
# The render must agree with our own render tool's once the one-second
# warm-up is over (Ardour runs the plug-in for a while before it exports).
# Skipped (exit 77) when Ardour is not installed.
set -eu
plugin=$1
render=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v ardour7-lua >/dev/null 2>&1 || { echo "Ardour 7 not installed"; exit 77; }
command -v sox >/dev/null 2>&1 || { echo "sox not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$render" --quiet >/dev/null
sox -V1 kestrovalin-demo.wav -b 16 in.wav trim 0 3
"$render" --quiet in.wav ours.wav >/dev/null
bash "$here/ardour-render.sh" "$plugin" in.wav ardour.wav >report.txt 2>&1 || { cat report.txt; exit 1; }

check() {
  grep -q "$1" report.txt || { echo "Ardour did not report: $1"; cat report.txt; exit 1; }
}
check 'RESULT info name="Kestrovalin"'
check 'inputs=2 outputs=2'
check 'RESULT set parameter_count=24'
check 'PARAM set 7 "Dry-Wet" value=1.000000'
check '^OUTPUT .*ardour.wav'
check '^RESULT ok'

# Difference after the warm-up, in dBFS RMS.
rms=$(sox -V1 -m -v 1 ours.wav -v -1 ardour.wav -n trim 2 stat 2>&1 | awk '/RMS     amplitude/ {print $3}')
level=$(sox -V1 ardour.wav -n trim 2 stat 2>&1 | awk '/RMS     amplitude/ {print $3}')
echo "Ardour render RMS $level, difference from ours RMS $rms"
awk -v d="$rms" -v l="$level" 'BEGIN { exit !(l > 0.01 && d < 0.001) }' || {
  echo "Ardour's render differs from ours"; exit 1; }
