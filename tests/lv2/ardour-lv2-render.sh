#!/bin/bash
# Render a WAV file through an LV2 plug-in inside Ardour 7, headless.
#
#   ardour-lv2-render.sh BUNDLE.lv2 URI IN.wav OUT.wav [INDEX=VALUE ...]
#
# INDEX=VALUE sets the plug-in's control INDEX (Ardour's parameter number,
# for an LV2 the port order among its control ports) to VALUE on the port's
# own scale (Ardour refuses values outside the port's range).
#
# Steps: ardour7-lua builds a session (bus "FX": WAV player -> the plug-in,
# found by URI on an LV2_PATH holding BUNDLE alone), sets the controls,
# prints what Ardour reports and saves it; ardour7-export, a separate
# process, loads the saved session (the plug-in restored from the session
# file) and renders the master bus to OUT.wav (32-bit float, the input's
# rate and length). No JACK, no display: both use the "None (Dummy)"
# backend and export in freewheel. OUT.wav is aligned with the input: the
# player reads ahead by the bus's playback latency, which includes the
# latency the plug-in reports.
#
# Environment: ARDOUR_RENDER_TAIL, ARDOUR_RENDER_LIVE, ARDOUR_RENDER_RELOAD,
# ARDOUR_RENDER_TRIES, ARDOUR_RENDER_TIMEOUT, ARDOUR_RENDER_STALL,
# ARDOUR_RENDER_KEEP, ARDOUR_RENDER_WORK as for the VST2 script beside the
# host tests (tests/hosts/ardour-render.sh).
#
# Needs Debian's "ardour" package (ardour7-lua, ardour7-export) and python3.
set -euo pipefail

elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }'; }
usage() { sed -n '2,/^set -e/p' "$0" | grep '^#' | sed 's/^# \{0,1\}//'; exit 2; }
[ $# -ge 4 ] || usage

here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "$1"); uri=$2; in=$(realpath "$3"); out=$(realpath -m "$4"); shift 4
[ -f "$bundle/manifest.ttl" ] || { echo "no LV2 bundle at $bundle" >&2; exit 2; }
[ -f "$in" ] || { echo "no such input: $in" >&2; exit 2; }
command -v ardour7-lua >/dev/null && command -v ardour7-export >/dev/null || { echo "ardour7-lua/ardour7-export missing (apt-get install ardour)" >&2; exit 2; }

if [ -n "${ARDOUR_RENDER_WORK:-}" ]; then
	work=$(realpath -m "$ARDOUR_RENDER_WORK"); mkdir -p "$work"; ARDOUR_RENDER_KEEP=1
else
	work=$(mktemp -d "${TMPDIR:-/tmp}/ardour-render.XXXXXX")
fi
cleanup() { if [ "${ARDOUR_RENDER_KEEP:-0}" = 1 ]; then echo "work dir kept: $work" >&2; else rm -rf "$work"; fi; }
trap cleanup EXIT

# A private user profile: config, plug-in cache and scripts live under $work.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$work/export"
unset VST_PATH VST_PLUGINS LXVST_PLUGINS LXVST_PATH VST3_PATH
# Ardour finds LV2 plug-ins through lilv on LV2_PATH: a folder holding this
# bundle alone, beside the system's bundles (which the plug-in's own
# description refers to for nothing but the vocabulary).
mkdir -p "$work/lv2"
ln -sfn "$bundle" "$work/lv2/$(basename "$bundle")"
export LV2_PATH=$work/lv2
echo "SCAN LV2_PATH=$LV2_PATH"

# 2. The WAV player: a Lua DSP processor that writes the input file into the
#    bus at the transport position (Ardour 7's headless Lua has no file import).
cat >"$XDG_CONFIG_HOME/ardour7/scripts/_render_wav_player.lua" <<EOF
ardour { ["type"] = "dsp", name = "Render WAV Player", category = "Utility", license = "MIT",
	author = "ardour-lv2-render.sh", description = [[Plays one WAV file at the transport position]] }
function dsp_ioconfig () return { { audio_in = 2, audio_out = 2 } } end
local files
local pos = 0 -- own play position, like a disk reader
local was_rolling = false
function dsp_init (rate) files = ARDOUR.Readable.load (Session, [==[$in]==]) end
function dsp_run (ins, outs, n_samples)
	-- transport_state_rolling () is already true during the export's latency
	-- pre-roll (transport_rolling () is not). Ardour runs a bus's processors
	-- through that pre-roll, and what the bus emits reaches the export point
	-- L = playback_latency (downstream ports + plug-in latency) samples later,
	-- so start at -preroll + L to land sample 0 of the file on sample 0 of
	-- the export, as a track's disk reader would.
	local rolling = Session:transport_state_rolling ()
	if rolling and not was_rolling then
		local rt = self:route ()
		local L = rt:isnil () and 0 or rt:playback_latency (true)
		pos = Session:transport_sample () + L - Session:worst_latency_preroll_buffer_size_ceil ()
	end
	was_rolling = rolling
	for c = 1, #outs do
		ARDOUR.DSP.memset (outs[c], 0, n_samples)
		if rolling and files:size () > 0 then
			local r = files:at (math.min (c, files:size ()) - 1)
			local skip = pos < 0 and math.min (-pos, n_samples) or 0 -- block may straddle 0
			if skip < n_samples and pos + skip < r:readable_length () then
				r:read (outs[c]:offset (skip), pos + skip, n_samples - skip, 0)
			end
		end
	end
	if rolling then pos = pos + n_samples end
end
EOF

# 3. A 32-bit float WAV export format at session rate, no dither, no normalising.
export ARDOUR_EXPORT_FORMATS_PATH=$work/export
cat >"$work/export/render-f32.format" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportFormatSpecification name="render f32" id="0b7e1c52-93a4-4a51-b6f0-7f0c4f6a2d11" analyse="0">
  <Encoding id="F_WAV" type="T_Sndfile" extension="wav" name="WAV" has-sample-format="true" channel-limit="256"/>
  <SampleRate rate="SR_Session"/>
  <SRCQuality quality="SRC_SincBest"/>
  <EncodingOptions>
    <Option name="sample-format" value="SF_Float"/>
    <Option name="dithering" value="D_None"/>
    <Option name="tag-metadata" value="false"/>
    <Option name="tag-support" value="false"/>
    <Option name="broadcast-info" value="false"/>
  </EncodingOptions>
  <Processing>
    <Normalize enabled="false" loudness="no" dbfs="0" lufs="-23" dbtp="-1"/>
    <Silence><Start><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></Start>
    <End><Trim enabled="false"/><Add enabled="false"><Duration format="Timecode" hours="0" minutes="0" seconds="0" frames="0"/></Add></End></Silence>
  </Processing>
</ExportFormatSpecification>
EOF
cat >"$work/export/render-f32.preset" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="5d3e7e2c-6b1f-4a57-9d0e-4f2b8a1c0f01" name="render f32">
  <ExportFormat id="0b7e1c52-93a4-4a51-b6f0-7f0c4f6a2d11"/>
  <ExportFilename>
    <Folder relative="0" path=""/>
    <Field name="label" enabled="0"/><Field name="session" enabled="0"/><Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="1"/><Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/><Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
EOF

# Ardour 7.3 run headless now and then aborts (heap corruption) or hangs at the
# start of an export (Butler wait in Session::start_audio_export; about one
# ardour7-export run in six here, with any peer plug-in): every Ardour step runs
# under a time limit and is retried, and an export that shows no progress within
# ARDOUR_RENDER_STALL seconds is ended early. Renders are deterministic, so a
# retry yields the same file; RETRY lines count the retries.
tries=${ARDOUR_RENDER_TRIES:-3} limit=${ARDOUR_RENDER_TIMEOUT:-60} stall=${ARDOUR_RENDER_STALL:-15}
run() { # name check-regex progress-regex|- command... ; log in $work/name.log
	local name=$1 check=$2 progress=$3; shift 3
	local t0 rc try pid i; t0=$(date +%s.%N)
	for try in $(seq "$tries"); do
		[ "$name" = build ] && rm -rf "$work/session" "$work/live.wav"
		timeout -k 5 "$limit" "$@" >"$work/$name.log" 2>&1 &
		pid=$!
		if [ "$progress" != - ]; then
			for i in $(seq $((stall * 4))); do
				kill -0 "$pid" 2>/dev/null || break
				grep -qE "$progress" "$work/$name.log" && break
				sleep 0.25
			done
			grep -qE "$progress" "$work/$name.log" || { kill "$pid" 2>/dev/null || true; echo "stalled" >>"$work/$name.log"; }
		fi
		set +e
		wait "$pid"
		rc=$?
		set -e
		grep -qE "$check" "$work/$name.log" && break
		echo "RETRY $name attempt $try failed (rc=$rc$([ $rc = 124 ] && echo ', timed out')$(grep -q '^stalled$' "$work/$name.log" && echo ', no progress'))"
		cp "$work/$name.log" "$work/$name.try$try.log"
		rc=1
	done
	grep -E '^(RESULT|PARAM|\[ERROR\]|\[FATAL\])' "$work/$name.log" || true
	echo "TIME $name $(elapsed "$t0") s"
	[ "$rc" = 0 ] || grep -qE "$check" "$work/$name.log"
}
fail() { tail -n 30 "$work/$1.log" >&2; echo "$2" >&2; exit 1; }
wavdata() { # frames FILE -> frame count of a 2-channel float WAV | same A B -> status
	python3 - "$@" <<'EOF'
import struct, sys
def samples(path):
    d = open(path, "rb").read()
    i = 12
    while i + 8 <= len(d):
        cid, n = d[i:i + 4], struct.unpack("<I", d[i + 4:i + 8])[0]
        if cid == b"data":
            return d[i + 8:i + 8 + n]
        i += 8 + n + (n & 1)
    return b""
if sys.argv[1] == "frames":
    print(len(samples(sys.argv[2])) // 8)
else:
    sys.exit(0 if samples(sys.argv[2]) == samples(sys.argv[3]) else 1)
EOF
}

# 4. Build the session (and, if asked, render it live).
live=-
[ "${ARDOUR_RENDER_LIVE:-0}" = 1 ] && live=$work/live.wav
check='^RESULT saved'
[ "$live" != - ] && check='^RESULT live export'
run build "$check" - ardour7-lua "$here/ardour-lv2-render.lua" build "$work/session" "$uri" "$in" "$live" "$@" \
	|| fail build "ardour7-lua could not build the session"
grep -q '^RESULT ok' "$work/build.log" || echo "WARNING ardour7-lua died after saving the session (Ardour 7.3 teardown crash)" >&2

# 5. Make the range marker the session range, then render the saved session.
sed -i 's|<Location id="\([0-9]*\)" name="range1" \(.*\) flags="IsRangeMarker"|<Location id="\1" name="session" \2 flags="IsSessionRange"|' \
	"$work/session/render.ardour"
grep -q 'flags="IsSessionRange"' "$work/session/render.ardour" || fail build "no session range in the saved session"
rm -f "$out"
run export '^\* Done\.' 'Exporting Audio' ardour7-export -b float -o "$out" "$work/session" render || fail export "ardour7-export failed"
frames=$(sed -n 's/^RESULT saved .* frames=\([0-9]*\)$/\1/p' "$work/build.log")
got=$(wavdata frames "$out" 2>/dev/null || echo 0)
[ "$got" = "$frames" ] || fail export "ardour7-export wrote $got frames, expected $frames"
echo "OUTPUT $out"

if [ "$live" != - ]; then
	cp "$live" "${out%.*}.live.wav"
	# compare the samples (the headers differ: libsndfile stamps a PEAK chunk)
	if wavdata same "$live" "$out"
	then echo "STATE restore: live and restored renders have identical samples"
	else echo "STATE restore: live and restored renders DIFFER"; fi
	echo "OUTPUT ${out%.*}.live.wav"
fi
if [ "${ARDOUR_RENDER_RELOAD:-0}" = 1 ]; then
	run reload '^RESULT reloaded' - ardour7-lua "$here/ardour-lv2-render.lua" reload "$work/session" "$uri" "$in" \
		|| fail reload "ardour7-lua reload failed"
fi
