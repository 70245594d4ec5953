#!/bin/sh
# The bundle through the LV2 project's own tools and a real LV2 host.
#
#   lv2_tools_test.sh validate|info|jalv BUNDLE
#   lv2_tools_test.sh apply BUNDLE RENDER WAVTOOL
#   lv2_tools_test.sh install BUNDLE CMAKE BUILD_DIR INSTALL_DIR
#
# validate  lv2_validate on the bundle's Turtle files: no error
# info      lv2info lists the plug-in and its ports as intended
# apply     lv2apply renders stereo files through the bundle; the samples
#           equal the VST2 render tool's at the same block size (1 frame,
#           lv2apply's) once lv2apply's uncompensated latency is taken off
# jalv      jalv runs the plug-in for a few seconds against a private JACK
#           server on the dummy driver, takes a control change, reports
#           its latency to JACK and stops cleanly, and so does the server
# install   the build's install step (into a staging DESTDIR) puts the
#           bundle, byte for byte, into INSTALL_DIR, where lilv finds it
# Exit 77 (skipped) when the tool a mode needs is not installed.
set -eu
mode=$1
bundle=$(cd "$2" && pwd)
uri=https://brindlewave.io/plugins/kestrovalin

have() { command -v "$1" >/dev/null 2>&1; }
need() { for t in "$@"; do have "$t" || { echo "$t is not installed"; exit 77; }; done; }
fail() { echo "FAIL: $*"; exit 1; }

work=$(mktemp -d)
jalv_pid=; jackd_pid=
cleanup() {
	[ -n "$jalv_pid" ] && kill "$jalv_pid" 2>/dev/null || true
	[ -n "$jackd_pid" ] && kill "$jackd_pid" 2>/dev/null || true
	rm -rf "$work"
}
trap cleanup EXIT
# A search path holding this bundle and nothing else.
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/kestrovalin.lv2"
export LV2_PATH="$work/lv2"

case $mode in
validate)
	need lv2_validate sord_validate
	lv2_validate "$bundle"/*.ttl >"$work/out.txt" 2>&1 || true
	cat "$work/out.txt"
	grep -q '^Found 0 errors' "$work/out.txt" || fail "lv2_validate reports errors"
	! grep -q '^error:' "$work/out.txt" || fail "lv2_validate printed an error"
	;;

info)
	need lv2info
	lv2info "$uri" >"$work/info.txt" 2>"$work/err.txt" || { cat "$work/err.txt"; fail "lv2info failed"; }
	cat "$work/info.txt"
	[ ! -s "$work/err.txt" ] || { cat "$work/err.txt"; fail "lv2info complained"; }
	# One block per port: "index|symbol|name|type words|min|max|default".
	awk '
		/^\tPort [0-9]+:/ { if (p != "") print p "|" sym "|" name "|" types "|" min "|" max "|" def; p = $2; sub(":", "", p); sym = name = types = min = max = def = ""; next }
		/^\t\tType:/ || (inType && /^\t\t +http/) { inType = 1; t = $NF; sub(".*#", "", t); types = types " " t; next }
		{ inType = 0 }
		/^\t\tSymbol:/ { sym = $2 }
		/^\t\tName:/ { name = $0; sub(/^\t\tName: */, "", name) }
		/^\t\tMinimum:/ { min = $2 }
		/^\t\tMaximum:/ { max = $2 }
		/^\t\tDefault:/ { def = $2 }
		END { if (p != "") print p "|" sym "|" name "|" types "|" min "|" max "|" def }
	' "$work/info.txt" | sed 's/| /|/' >"$work/ports.txt"
	cat >"$work/want.txt" <<'EOF'
0|gain|Gain|ControlPort InputPort|0.000000|50.000000|0.000000
1|volume|Volume|ControlPort InputPort|-50.000000|0.000000|0.000000
2|attack|Attack|ControlPort InputPort|0.406161|41.654301|1.202441
3|release|Release|ControlPort InputPort|0.403430|1.739689|0.430588
4|ratio|Ratio|ControlPort InputPort|0.000000|1.000000|0.800000
5|leftgrid|LeftGrid|ControlPort InputPort|0.000000|1.000000|0.300000
6|rightgrid|RightGrid|ControlPort InputPort|0.000000|1.000000|0.300000
7|dry_wet|Dry-Wet|ControlPort InputPort|0.000000|100.000000|100.000000
8|power|Power|ControlPort InputPort|0.000000|1.000000|1.000000
9|autogain|Autogain|ControlPort InputPort|0.000000|1.000000|1.000000
10|sidechain|Sidechain|ControlPort InputPort|0.000000|2.000000|0.000000
11|in_left|Input left|AudioPort InputPort|||
12|in_right|Input right|AudioPort InputPort|||
13|out_left|Output left|AudioPort OutputPort|||
14|out_right|Output right|AudioPort OutputPort|||
15|gain_reduction_left|Gain reduction left|ControlPort OutputPort|0.000000|40.000000|0.000000
16|gain_reduction_right|Gain reduction right|ControlPort OutputPort|0.000000|40.000000|0.000000
17|input_level|Input level|ControlPort OutputPort|-90.000000|20.000000|-90.000000
18|output_level|Output level|ControlPort OutputPort|-90.000000|20.000000|-90.000000
19|latency|Latency|ControlPort OutputPort|0.000000|3.000000|3.000000
EOF
	# lilv lists a port's types in no fixed order: sort the words.
	norm() { awk -F'|' -v OFS='|' '{ n = split($4, w, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (w[j] < w[i]) { t = w[i]; w[i] = w[j]; w[j] = t } s = w[1]; for (i = 2; i <= n; i++) s = s " " w[i]; $4 = s; print }' "$1"; }
	norm "$work/ports.txt" >"$work/got.txt"
	norm "$work/want.txt" >"$work/want2.txt"
	diff "$work/want2.txt" "$work/got.txt" || fail "the ports differ from the intended ones (- intended, + lv2info)"
	for line in 'Name:              Kestrovalin' 'Author:            brindlewave' 'Has latency:       yes, reported by port 19' \
		"Binary:            file://$work/lv2/kestrovalin.lv2/kestrovalin_dsp.so"; do
		grep -qF "$line" "$work/info.txt" || fail "lv2info does not show: $line"
	done
	grep -A1 'Presets:' "$work/info.txt" | grep -q 'Default' || fail "the Default preset is not listed"
	if [ -f "$bundle/kestrovalin_ui.so" ]; then
		grep -A3 '^	UIs:' "$work/info.txt" >"$work/ui.txt"
		for line in "$uri#ui" 'Class:  http://lv2plug.in/ns/extensions/ui#X11UI' \
			"Binary: file://$work/lv2/kestrovalin.lv2/kestrovalin_ui.so"; do
			grep -qF "$line" "$work/ui.txt" || fail "lv2info does not show the UI's $line"
		done
	fi
	# Switches and the side-chain positions, as a host's generic controls show them.
	for p in 8 9; do
		awk -v p="Port $p:" '$0 ~ p { on = 1; next } /^\tPort / { on = 0 } on' "$work/info.txt" | grep -q 'lv2core#toggled' \
			|| fail "port $p is not a toggle"
	done
	awk '/Port 10:/ { on = 1; next } /^\tPort / { on = 0 } on' "$work/info.txt" >"$work/sc.txt"
	grep -q 'lv2core#enumeration' "$work/sc.txt" && grep -q 'lv2core#integer' "$work/sc.txt" \
		|| fail "Sidechain is not an integer enumeration"
	for point in '0 = "Off"' '1 = "150 Hz"' '2 = "300 Hz"'; do
		grep -qF "$point" "$work/sc.txt" || fail "Sidechain lacks the scale point $point"
	done
	awk '/Port 19:/ { on = 1; next } /^\tPort / { on = 0 } on' "$work/info.txt" | grep -q 'lv2core#reportsLatency' \
		|| fail "port 19 does not report latency"
	;;

apply)
	need lv2apply
	render=$3 wav=$4
	# The render tool compensates the plug-in's latency; lv2apply does not.
	latency=3
	# No pre-roll: lv2apply starts the plug-in on the file's first frame.
	preroll=
	"$render" --help 2>&1 | grep -q -- '--preroll' && preroll="--preroll 0"
	run_case() { # rate name lv2-controls... -- vst-settings...
		rate=$1 name=$2; shift 2
		lv2args= vstargs= side=lv2
		for a in "$@"; do
			if [ "$a" = -- ]; then side=vst; continue; fi
			if [ $side = lv2 ]; then lv2args="$lv2args -c ${a%%=*} ${a#*=}"; else vstargs="$vstargs --set $a"; fi
		done
		in=$work/in-$rate.wav
		[ -f "$in" ] || "$wav" make "$in" "$rate" 2.5
		# shellcheck disable=SC2086
		lv2apply -i "$in" -o "$work/lv2.wav" $lv2args "$uri" >"$work/apply.log" 2>&1 || { cat "$work/apply.log"; fail "lv2apply failed ($name)"; }
		# shellcheck disable=SC2086
		"$render" --quiet --block 1 $preroll $vstargs "$in" "$work/vst.wav" >"$work/render.log" 2>&1 || { cat "$work/render.log"; fail "render failed ($name)"; }
		figures=$("$wav" compare "$work/lv2.wav" "$work/vst.wav" $latency) && ok=1 || ok=0
		echo "$rate Hz, $name: $figures"
		[ $ok = 1 ] || fail "lv2apply's render differs from the VST2 render tool's ($name at $rate Hz)"
		# A silent pair would prove nothing.
		echo "$figures" | awk '{ exit !($8 > -60) }' || fail "the render is silent ($name)"
	}
	run_case 44100 defaults
	run_case 44100 "gain 25 dB, ratio 0.3, sidechain 150 Hz" gain=25 ratio=0.3 sidechain=1 -- gain=0.5 ratio=0.3 sidechain=0.5
	run_case 96000 "gain 40 dB, volume -10 dB, dry-wet 0.5, 300 Hz" gain=40 volume=-10 dry_wet=50 sidechain=2 -- gain=0.8 volume=0.8 dry-wet=0.5 sidechain=1
	run_case 48000 "power off" power=0 gain=50 -- power=0 gain=1
	;;

jalv)
	need jalv jackd jack_wait jack_lsp jack_connect
	export JACK_DEFAULT_SERVER="kv-lv2-test-$$" JACK_NO_AUDIO_RESERVATION=1
	jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
	jackd_pid=$!
	jack_wait -w -t 10 >/dev/null || { cat "$work/jackd.log"; fail "the JACK server did not start"; }
	mkfifo "$work/cmd"
	jalv -c gain=30 "$uri" <"$work/cmd" >"$work/jalv.log" 2>&1 &
	jalv_pid=$!
	exec 3>"$work/cmd"
	i=0
	until jack_lsp 2>/dev/null | grep -q '^Kestrovalin:out_right$'; do
		i=$((i + 1)); [ $i -lt 100 ] || { cat "$work/jalv.log"; fail "jalv's ports did not appear"; }
		kill -0 "$jalv_pid" 2>/dev/null || { cat "$work/jalv.log"; fail "jalv ended early"; }
		sleep 0.1
	done
	jack_connect system:capture_1 Kestrovalin:in_left
	jack_connect system:capture_2 Kestrovalin:in_right
	sleep 0.5
	# The plug-in's latency as jalv hands it to JACK: nothing is downstream
	# of the outputs yet, so their playback latency is the plug-in's alone.
	jack_lsp -l Kestrovalin:out_left >"$work/latency.txt"
	cat "$work/latency.txt"
	grep -q 'port playback latency = \[ 3 3 \]' "$work/latency.txt" || fail "JACK does not see the plug-in's 3 frames of latency"
	jack_connect Kestrovalin:out_left system:playback_1
	jack_connect Kestrovalin:out_right system:playback_2
	sleep 1
	echo "gain = 40" >&3
	sleep 2
	kill -0 "$jalv_pid" 2>/dev/null || { cat "$work/jalv.log"; fail "jalv ended before it was stopped"; }
	kill -INT "$jalv_pid"
	i=0
	while kill -0 "$jalv_pid" 2>/dev/null; do
		i=$((i + 1)); [ $i -lt 100 ] || fail "jalv did not stop within 10 s of SIGINT"
		sleep 0.1
	done
	rc=0; wait "$jalv_pid" || rc=$?
	jalv_pid=
	exec 3>&-
	cat "$work/jalv.log"
	[ $rc = 0 ] || fail "jalv exited with status $rc"
	grep -q "^Plugin: *$uri" "$work/jalv.log" || fail "jalv did not load the plug-in"
	grep -q '^gain = 30.000000' "$work/jalv.log" || fail "jalv did not set gain from the command line"
	grep -q 'gain = 40.000000' "$work/jalv.log" || fail "jalv did not take the control change"
	kill -TERM "$jackd_pid"
	rc=0; wait "$jackd_pid" || rc=$?
	jackd_pid=
	[ $rc = 0 ] || { cat "$work/jackd.log"; fail "jackd exited with status $rc"; }
	echo "jalv ran, took a change and stopped; the server stopped"
	;;
install)
	cmake=$3 build=$4 dir=$5
	DESTDIR="$work/dest" "$cmake" --install "$build" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "the install step failed"; }
	installed="$work/dest$dir/kestrovalin.lv2"
	for f in "$bundle"/*; do
		cmp -s "$f" "$installed/$(basename "$f")" || fail "$(basename "$f") is not installed as built"
	done
	[ "$(ls "$installed" | wc -l)" = "$(ls "$bundle" | wc -l)" ] || fail "the installed bundle holds other files"
	[ -x "$installed/kestrovalin_dsp.so" ] || fail "the DSP binary is not executable when installed"
	if have lv2info; then
		LV2_PATH="$work/dest$dir" lv2info "$uri" >"$work/info.txt" 2>&1 || { cat "$work/info.txt"; fail "lilv does not find the installed bundle"; }
		grep -q "Bundle: *file://$installed/" "$work/info.txt" || fail "lilv found another bundle"
	fi
	echo "installed into $dir/kestrovalin.lv2"
	;;
*)
	echo "unknown mode $mode"; exit 2 ;;
esac
