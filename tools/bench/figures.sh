#!/bin/sh
# The DSP's tracked figures in one run:
#   - cost per stereo sample of both kernels at 44.1 and 96 kHz (blocks of
#     512) with the spread over RUNS runs, silence against signal and the
#     44.1 kHz inharmonic tone (kestrovalin-bench --figures);
#   - instructions per stereo sample under callgrind for both kernels;
#   - with VSTBENCH=DIR (a built copy of the vstbench host), the built
#     plug-in side by side with the peer valve plug-in, RUNS times
#     interleaved, and the cost ratio of each run.
#
#   tools/bench/figures.sh [BUILD_DIR]      (default: build)
#   RUNS=5 VSTBENCH=/tmp/vstbench tools/bench/figures.sh build
set -eu
build=${1:-build}
runs=${RUNS:-5}
bench=$build/tools/bench/kestrovalin-bench
plugin=$build/kestrovalin.so
[ -x "$bench" ] || { echo "figures.sh: $bench is not built" >&2; exit 1; }

"$bench" --figures "$runs"

if command -v valgrind >/dev/null 2>&1; then
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    for kernel in fused portable; do
        arg=""
        [ "$kernel" = portable ] && arg=portable
        # shellcheck disable=SC2086
        valgrind --tool=callgrind --toggle-collect=kvCallgrindBlocks --callgrind-out-file="$out/cg.out" \
            "$bench" --callgrind 44100 $arg >"$out/stdout" 2>/dev/null
        frames=$(sed -n 's/^frames \([0-9]*\),.*/\1/p' "$out/stdout")
        ran=$(sed -n 's/^frames [0-9]*, \([a-z]*\) kernel/\1/p' "$out/stdout")
        ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$out/cg.out")
        awk -v ir="$ir" -v f="$frames" -v k="$ran" \
            'BEGIN { printf "instructions 44100 Hz, %-8s kernel: %.0f per stereo sample (callgrind)\n", k, ir / f }'
    done
else
    echo "instructions: valgrind is not installed"
fi

if [ -n "${VSTBENCH:-}" ]; then
    peer=/usr/lib/vst/ZamTube-vst.so
    [ -f "$peer" ] || { echo "figures.sh: $peer is missing (Debian package zam-plugins)" >&2; exit 1; }
    i=1
    while [ "$i" -le "$runs" ]; do
        ours=$("$VSTBENCH/vstbench" --mode process --rate 44100 --seconds 20 "$plugin" 2>&1 |
            sed -n 's/^RESULT kind=process .* ns_per_sample=\([0-9.]*\).*/\1/p')
        theirs=$("$VSTBENCH/vstbench" --mode process --rate 44100 --seconds 20 --param 0=0.5 "$peer" 2>&1 |
            sed -n 's/^RESULT kind=process .* ns_per_sample=\([0-9.]*\).*/\1/p')
        awk -v a="$ours" -v b="$theirs" -v i="$i" \
            'BEGIN { printf "vstbench run %d, 44100 Hz, blocks of 512: ours %.1f ns, peer %.1f ns per stereo sample: %.2f times cheaper\n", i, a, b, b / a }'
        i=$((i + 1))
    done
    "$VSTBENCH/callgrind.sh" --rate 44100 --seconds 2 "$plugin" | sed 's/^RESULT /vstbench callgrind, ours: /'
    "$VSTBENCH/callgrind.sh" --rate 44100 --seconds 2 --param 0=0.5 "$peer" | sed 's/^RESULT /vstbench callgrind, peer: /'
fi
