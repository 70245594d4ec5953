#!/bin/sh
# The LV2 UI in real hosts on a private X server (Xvfb):
#
#   lv2_ui_test.sh jalv BUNDLE
#   lv2_ui_test.sh ardour BUNDLE WAVTOOL
#
# jalv    jalv.gtk3 (a GTK 3 host: suil embeds the X11 UI) with a sine from
#         jack_simple_client on the inputs of a private JACK server (dummy
#         driver). A drag up on the Gain knob must raise the plug-in's gain
#         (its gain-reduction output port, which jalv prints, goes from about
#         0 to several dB), and the needles must move with that meter port.
# ardour  Ardour 7's GUI on a session holding the plug-in (built headless):
#         the plug-in's window opens from the mixer strip, the transport
#         plays a file so the needles move, a drag on Gain changes the value
#         Ardour stores for the port (read back from the saved session);
#         COPY puts the ports' preset text on the clipboard and PASTE of
#         another text sets the ports.
# KV_LV2_PICTURES=DIR keeps the hosts' windows there as lv2-jalv.png and
# lv2-ardour.png. Exit 77 (skipped) when a tool is not installed.
set -eu
mode=$1
bundle=$(cd "$2" && pwd)
uri=https://brindlewave.io/plugins/kestrovalin
here=$(cd "$(dirname "$0")" && pwd)

have() { command -v "$1" >/dev/null 2>&1; }
need() { for t in "$@"; do have "$t" || { echo "$t is not installed"; exit 77; }; done; }
fail() { echo "FAIL: $*"; [ -n "${log:-}" ] && [ -f "$log" ] && tail -n 40 "$log"; exit 1; }

work=$(mktemp -d)
pids=
cleanup() {
	for p in $pids; do kill "$p" 2>/dev/null || true; done
	sleep 0.5
	for p in $pids; do kill -9 "$p" 2>/dev/null || true; done
	rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/kestrovalin.lv2"
export LV2_PATH="$work/lv2"

start_x() { # a private X server; sets DISPLAY
	need Xvfb xdotool import convert compare
	exec 4>"$work/display"
	Xvfb -displayfd 4 -screen 0 "$1" -nolisten tcp >"$work/xvfb.log" 2>&1 &
	pids="$pids $!"
	for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
	[ -s "$work/display" ] || fail "Xvfb did not start"
	DISPLAY=:$(head -n1 "$work/display"); export DISPLAY
}
wait_window() { # name-regex seconds -> window id
	for _ in $(seq "$(($2 * 4))"); do
		id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
		[ -n "$id" ] && { echo "$id"; return 0; }
		sleep 0.25
	done
	return 1
}
# origin X Y of the 1000 x 700 editor at the bottom of window $1: hosts put
# their own bar (menu, toolbar) above it.
editor_origin() {
	eval "$(xdotool getwindowgeometry --shell "$1")"
	echo "$X $((Y + HEIGHT - 700))"
}
shot() { import -window root "$1"; }
crop() { convert "$1" -crop "$2" +repage "$3"; }
# pixels that differ between two crops
differ() { compare -metric AE "$1" "$2" null: 2>&1 | sed 's/ .*//'; }
# a drag up by $3 pixels from X $1 Y $2, in steps, as a hand does
drag_up() {
	xdotool mousemove "$1" "$2"
	sleep 0.2
	xdotool mousedown 1
	for _ in $(seq 10); do xdotool mousemove_relative -- 0 "-$(($3 / 10))"; sleep 0.05; done
	sleep 0.2
	xdotool mouseup 1
}
# Where things are on the panel (resources/panel_layout.h): the Gain knob's
# centre and the left meter's face.
GAIN_X=155 GAIN_Y=212
METER=157x102+305+137

case $mode in
jalv)
	need jalv.gtk3 jackd jack_wait jack_connect jack_simple_client
	start_x 1280x900x24
	export JACK_DEFAULT_SERVER="kv-lv2-ui-$$" JACK_NO_AUDIO_RESERVATION=1
	jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
	jackd_pid=$!; pids="$pids $jackd_pid"
	jack_wait -w -t 10 >/dev/null || fail "the JACK server did not start"
	log=$work/jalv.log
	# The shipped preset, loaded by its URI, sets the controls.
	jalv.gtk3 --print-controls --preset "$uri#preset-default" "$uri" >"$log" 2>&1 &
	jalv_pid=$!; pids="$pids $jalv_pid"
	# jalv names its window after the plug-in and the preset it loaded.
	win=$(wait_window '^Kestrovalin - Default$' 30) || fail "jalv.gtk3 showed no window for the plug-in with its Default preset"
	eval "$(xdotool getwindowgeometry --shell "$win")"
	[ "$WIDTH" = 1000 ] && [ "$HEIGHT" -ge 700 ] || fail "jalv's window is ${WIDTH}x$HEIGHT, not the editor's 1000 x 700 and a menu"
	jack_simple_client >"$work/sine.log" 2>&1 &
	pids="$pids $!"
	for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^jack_simple_client:output2$' && break; sleep 0.1; done
	jack_connect jack_simple_client:output1 Kestrovalin:in_left
	jack_connect jack_simple_client:output2 Kestrovalin:in_right
	sleep 2
	set -- $(editor_origin "$win"); ox=$1 oy=$2
	shot "$work/before.png"
	before=$(grep -c '^gain_reduction_left' "$log" || true)
	drag_up $((ox + GAIN_X)) $((oy + GAIN_Y)) 80
	sleep 2
	shot "$work/after.png"
	[ -n "${KV_LV2_PICTURES:-}" ] && mkdir -p "$KV_LV2_PICTURES" && \
		crop "$work/after.png" "${WIDTH}x$HEIGHT+$X+$Y" "$KV_LV2_PICTURES/lv2-jalv.png"
	kill -INT "$jalv_pid"
	for _ in $(seq 50); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
	! kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 did not stop"
	rc=0; wait "$jalv_pid" || rc=$?
	[ $rc = 0 ] || fail "jalv.gtk3 exited with status $rc"
	# jalv prints the output ports as they change: gain reduction before the
	# drag (Gain at its default of 0 dB) and after it.
	gr_before=$(grep '^gain_reduction_left' "$log" | head -n "$before" | tail -n 5 | awk '{ if ($3 > m) m = $3 } END { print m + 0 }')
	gr_after=$(grep '^gain_reduction_left' "$log" | tail -n 20 | awk '{ if ($3 > m) m = $3 } END { print m + 0 }')
	echo "gain reduction: $gr_before dB before the drag, $gr_after dB after"
	awk -v a="$gr_before" -v b="$gr_after" 'BEGIN { exit !(a < 1 && b > 5) }' \
		|| fail "the drag on Gain did not raise the gain (reduction $gr_before -> $gr_after dB)"
	crop "$work/before.png" "157x102+$((ox + 305))+$((oy + 137))" "$work/m1.png"
	crop "$work/after.png" "157x102+$((ox + 305))+$((oy + 137))" "$work/m2.png"
	moved=$(differ "$work/m1.png" "$work/m2.png")
	echo "left needle: $moved pixels changed"
	[ "${moved%%.*}" -gt 100 ] || fail "the needle did not follow the meter port"
	kill -TERM "$jackd_pid"; wait "$jackd_pid" || true
	echo "jalv.gtk3: the drag moved Gain, the needle followed the meter port"
	;;

ardour)
	need ardour ardour7-lua ardour7-export python3
	wav=$3
	start_x 1600x1000x24
	log=$work/build.log
	"$wav" make "$work/in.wav" 48000 8
	# The session: the plug-in on bus "FX" after a player of the file, Gain
	# at 20 dB, built and saved headless.
	ARDOUR_RENDER_WORK=$work/r bash "$here/../hosts/ardour-render.sh" --lv2 "$bundle" "$uri" "$work/in.wav" "$work/out.wav" 0=20 \
		>"$log" 2>&1 || fail "the session could not be built"
	session=$work/r/session/render.ardour
	home=$work/r/home
	cfg=$home/.config/ardour7
	touch "$cfg/.a7"
	cat >"$cfg/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="check-announcements" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
	log=$work/ardour.log
	env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" \
		ardour -n -a "$session" >"$log" 2>&1 &
	pids="$pids $!"
	main=$(wait_window '^render - Ardour$' 120) || { shot "$work/fail.png"; fail "Ardour's main window did not appear"; }
	sleep 3
	# The Mixer, then a double-click on the plug-in (second processor of the
	# FX strip) opens its UI. Positions for Ardour 7.3 on 1600 x 1000 with a
	# fresh profile.
	xdotool mousemove 1326 73 click 1
	sleep 2
	xdotool mousemove 331 237 click --repeat 2 --delay 80 1
	ed=$(wait_window '^FX: ' 30) || fail "Ardour opened no window for the plug-in"
	sleep 2
	eval "$(xdotool getwindowgeometry --shell "$ed")"
	[ "$WIDTH" -ge 1000 ] && [ "$HEIGHT" -ge 700 ] || fail "the plug-in's window is ${WIDTH}x$HEIGHT"
	set -- $(editor_origin "$ed"); ox=$1 oy=$2
	shot "$work/before.png"
	# Roll the transport: the player feeds the file, the meters move.
	xdotool windowactivate --sync "$main" key space 2>/dev/null || xdotool key --window "$main" space
	sleep 2
	shot "$work/rolling.png"
	crop "$work/before.png" "157x102+$((ox + 305))+$((oy + 137))" "$work/m1.png"
	crop "$work/rolling.png" "157x102+$((ox + 305))+$((oy + 137))" "$work/m2.png"
	moved=$(differ "$work/m1.png" "$work/m2.png")
	echo "left needle: $moved pixels changed while the transport rolls"
	drag_up $((ox + GAIN_X)) $((oy + GAIN_Y)) 60
	sleep 1
	shot "$work/after.png"
	[ -n "${KV_LV2_PICTURES:-}" ] && mkdir -p "$KV_LV2_PICTURES" && cp "$work/after.png" "$KV_LV2_PICTURES/lv2-ardour.png"
	[ "${moved%%.*}" -gt 100 ] || fail "the needle did not follow the meter port"
	# Save (Ctrl+S in the main window) and read the ports' stored values.
	save() {
		cp "$session" "$work/saved-before.ardour"
		xdotool windowactivate --sync "$main" 2>/dev/null || true
		xdotool key --window "$main" ctrl+s
		for _ in $(seq 40); do cmp -s "$session" "$work/saved-before.ardour" || break; sleep 0.25; done
		python3 - "$session" >"$work/ports.txt" <<'EOF'
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
for proc in root.iter("Processor"):
    for port in proc.iter("Port"):
        if port.get("symbol"):
            print(port.get("symbol") + "=" + port.get("value"))
EOF
	}
	port() { sed -n "s/^$1=//p" "$work/ports.txt" | head -n1; }
	save
	gain=$(port gain)
	echo "Gain as Ardour saved it after the drag: ${gain:-none} dB (set to 20)"
	[ -n "$gain" ] || fail "the saved session holds no Gain port"
	awk -v g="$gain" 'BEGIN { exit !(g > 21 && g <= 50) }' || fail "the drag did not change the Gain port (saved $gain)"
	volume=$(port volume)
	echo "Volume as saved: $volume dB (AutoGain on, the transport rolled)"
	# AutoGain calibrates Volume while audio plays and the editor is open.
	awk -v v="$volume" 'BEGIN { exit !(v < -0.1) }' || fail "AutoGain did not move Volume (saved $volume dB)"

	# COPY: the clipboard holds the preset text of the ports' values.
	need xclip
	xdotool mousemove $((ox + 505)) $((oy + 20)) click 1
	sleep 1
	timeout 5 xclip -o -selection clipboard >"$work/copied.kvx" || fail "COPY left nothing on the clipboard"
	cat "$work/copied.kvx"
	head -n1 "$work/copied.kvx" | grep -qx 'Kestrovalin 010000' || fail "COPY did not give the preset text"
	ingain=$(sed -n 's/^InGain //p' "$work/copied.kvx")
	awk -v v="$ingain" -v g="$gain" 'BEGIN { d = v * 50 - g; exit !(d < 0.01 && d > -0.01) }' \
		|| fail "COPY's InGain $ingain is not the Gain port's $gain dB"
	# PASTE: another preset from the clipboard sets the ports.
	printf 'Kestrovalin 010000\nInGain 0.5000000000\nOutGain 0.6999999881\nAtk 0.2500000000\nRls 0.4000000060\nRatio 0.3000000119\nLGrid 0.5000000000\nRGrid 0.5000000000\nDryWetMix 0.5000000000\nON 1.0000000000\nAG 0.0000000000\nSC 1.0000000000\n' \
		| timeout 20 xclip -i -selection clipboard -loops 1 &
	clip=$!; pids="$pids $clip"
	sleep 0.5
	xdotool mousemove $((ox + 560)) $((oy + 20)) click 1
	sleep 1
	save
	cat "$work/ports.txt"
	for want in gain=25 volume=-15 ratio=0.3 dry_wet=50 autogain=0 sidechain=2 leftgrid=0.5; do
		got=$(port "${want%%=*}")
		awk -v a="$got" -v b="${want#*=}" 'BEGIN { d = a - b; exit !(a != "" && d < 1e-4 && d > -1e-4) }' \
			|| fail "after PASTE ${want%%=*} is $got, not ${want#*=}"
	done
	echo "COPY gave the ports' text; PASTE set the ports"
	echo "Ardour: the needle followed the meter port, the drag moved Gain, COPY and PASTE work"
	;;
*)
	echo "unknown mode $mode"; exit 2 ;;
esac
