#!/usr/bin/env bash
# PSNR-HVS, CIEDE2000 and the AOM CTC PSNR against libvmaf's vmaf tool, side
# by side on one 1080p 8-bit 4:2:0 pair of 120 frames (testsrc2 with
# temporal noise, through libx264 at CRF 30 and back), both on one thread:
# per metric the CPU time (user + system) of each, the ratio, and whether
# every per-frame value agrees to libvmaf's six decimals (apsnr too).
#   VMAF=/path/to/vmaf bash bench/psnr_hvs_ciede_vs_libvmaf.sh [frames]
# PSNR-HVS and CIEDE2000 run as `yuvpsnr --metrics NAME --threads 1`; the
# CTC PSNR, which the tool computes only inside the whole --ctc aom set,
# through bench/psnr_hvs_ciede_frames.cpp (compiled here against the same
# Release build, in bench/data).
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-120}
: "${VMAF:?set VMAF to the vmaf executable}"
for tool in ffmpeg python3 g++; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

build=bench/data/build-hvs-ciede
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target yuvpsnr yuvpsnr_measure >/dev/null
yuvpsnr=$build/yuvpsnr
data=bench/data/hvs_ciede_$frames
mkdir -p "$data"
frames_tool=$data/psnr_hvs_ciede_frames
g++ -O2 -std=c++17 -ffp-contract=off -Isrc -o "$frames_tool" bench/psnr_hvs_ciede_frames.cpp \
  "$build/libyuvpsnr_measure.a" "$build/libyuvpsnr_base.a"

org=$data/org.yuv rec=$data/rec.yuv
if [ ! -s "$org" ] || [ ! -s "$rec" ]; then
  ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -vf noise=alls=10:allf=t \
    -frames:v "$frames" -pix_fmt yuv420p "$org"
  ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i "$org" \
    -c:v libx264 -preset veryfast -crf 30 -threads 2 "$data/rec.mp4"
  ffmpeg -v error -y -i "$data/rec.mp4" -pix_fmt yuv420p -f rawvideo "$rec"
fi

# cpu_seconds OUT CMD... : runs CMD, its standard output to OUT, and prints
# the CPU seconds it took (user + system, from /usr/bin/time's format or
# bash's times).
cpu_seconds() {
  local out=$1; shift
  local t=$data/time.txt
  /usr/bin/time -f "%U %S" -o "$t" "$@" >"$out" 2>/dev/null
  awk '{printf "%.2f", $1 + $2}' "$t"
}

lscpu | sed -n 's/^Model name: *//p' | head -1
printf '%-10s %10s %10s %7s  %s\n' metric libvmaf_s ours_s ratio agreement
run_metric() {  # NAME VMAF_FEATURE OUR_METRIC
  local name=$1 feature=$2 ours=$3
  local vjson=$data/$name.json vout=$data/$name.ours.txt
  local tv to
  tv=$(cpu_seconds /dev/null "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 -p 420 -b 8 \
    --threads 1 -n -q --feature "$feature" --json -o "$vjson")
  if [ "$ours" = ctc-psnr ]; then
    to=$(cpu_seconds "$vout" "$frames_tool" 1920 1080 8 420 "$org" "$rec" "$ours")
  else
    to=$(cpu_seconds /dev/null "$yuvpsnr" --metrics "$ours" --threads 1 --size 1920x1080 \
      --json "$data/$name.ours.json" "$org" "$rec")
    # The per-frame values as the frames tool prints them.
    python3 - "$data/$name.ours.json" "$name" >"$vout" <<'PY'
import json, sys
c = json.load(open(sys.argv[1]))['comparisons'][0]
for f in c['frames']:
    v = f[sys.argv[2]]
    values = [v[k] for k in ('y', 'u', 'v', 'all')] if isinstance(v, dict) else [v]
    print(f['frame'], ' '.join('%.6f' % x for x in values))
PY
  fi
  local agreement
  agreement=$(python3 - "$vjson" "$vout" "$name" <<'PY'
import json, sys
j = json.load(open(sys.argv[1]))
lines = open(sys.argv[2]).read().split('\n')
keys = {'psnr_hvs': ['psnr_hvs_y', 'psnr_hvs_cb', 'psnr_hvs_cr', 'psnr_hvs'],
        'ciede2000': ['ciede2000'],
        'ctc_psnr': ['psnr_y', 'psnr_cb', 'psnr_cr']}[sys.argv[3]]
ours = [l.split() for l in lines if l and not l.startswith('apsnr')]
compared = differ = 0
for frame, row in zip(j['frames'], ours):
    for key, value in zip(keys, row[1:]):
        compared += 1
        theirs = frame['metrics'].get(key)
        if theirs is None or '%.6f' % theirs != value:
            differ += 1
if sys.argv[3] == 'ctc_psnr':
    apsnr = [l.split()[1:] for l in lines if l.startswith('apsnr')][0]
    for key, value in zip(['apsnr_y', 'apsnr_cb', 'apsnr_cr'], apsnr):
        compared += 1
        if '%.6f' % j['aggregate_metrics'][key] != value:
            differ += 1
print('%d values, %d differ' % (compared, differ) + ('' if len(ours) == len(j['frames']) else ' (frame counts differ)'))
PY
)
  printf '%-10s %10s %10s %7s  %s\n' "$name" "$tv" "$to" \
    "$(awk -v a="$to" -v b="$tv" 'BEGIN{printf "%.3f", a / b}')" "$agreement"
}
run_metric psnr_hvs psnr_hvs psnr-hvs
run_metric ciede2000 ciede ciede2000
run_metric ctc_psnr psnr=reduced_hbd_peak=true:enable_apsnr=true:min_sse=0.5 ctc-psnr
