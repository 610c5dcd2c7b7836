#!/usr/bin/env bash
# SSIM-Gauss and MS-SSIM side by side with libvmaf's vmaf tool on a 1080p
# 8-bit 4:2:0 pair of 120 frames (testsrc2 through libx264 at CRF 32), one
# thread each: CPU seconds (user + system) of each, their ratio, and every
# per-frame value and pooled summary compared as printed (six decimals),
# plain and in the clipped dB form (enable_db=true:clip_db=true).
#   VMAF=/path/to/vmaf bash bench/ssim_gauss_vs_libvmaf.sh [frames]
# The pair is made once in ${DATA:-/tmp/yuvpsnr_ssim_gauss_bench}.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${VMAF:?set VMAF to the vmaf tool (libvmaf 3.x built with its float features)}"
frames=${1:-120}
data=${DATA:-/tmp/yuvpsnr_ssim_gauss_bench}
build=${BUILD:-build-bench}
mkdir -p "$data"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
  -DYUVPSNR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j4 --target ssim_gauss_frames >/dev/null
tool=$build/bench/ssim_gauss_frames

org=$data/org_$frames.yuv
rec=$data/rec_$frames.yuv
if [ ! -s "$org" ] || [ ! -s "$rec" ]; then
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=1920x1080:rate=30" -frames:v "$frames" \
    -pix_fmt yuv420p "$org"
  ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i "$org" \
    -c:v libx264 -preset veryfast -crf 32 "$data/rec.mp4"
  ffmpeg -v error -y -i "$data/rec.mp4" -f rawvideo -pix_fmt yuv420p "$rec"
fi

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs; one thread each"
echo "pair: 1920x1080 8-bit 4:2:0, $frames frames"

# cpu_seconds OUT_FILE COMMAND...: runs it, prints user + system seconds.
cpu_seconds() {
  local out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$data/time" "$@" >"$out" 2>/dev/null
  tail -n 1 "$data/time" | awk '{ printf "%.2f", $1 + $2 }'
}

# compare FEATURE OURS.txt PLAIN.json DB.json: per-frame and pooled, as text.
compare() {
  python3 - "$@" <<'PY'
import json, sys
feature, ours, plain, db = sys.argv[1:]
frames, pooled = {}, {}
for line in open(ours):
    f = line.split()
    if f[0] == 'pooled':
        pooled[f[1]] = f[2:]
    else:
        frames[int(f[0])] = (f[1], f[2])
def load(path):
    d = json.load(open(path))
    return ({x['frameNum']: x['metrics'][feature] for x in d['frames']},
            d['pooled_metrics'][feature])
(pf, pp), (df, dp) = load(plain), load(db)
bad = 0
for i, (value, dbv) in frames.items():
    for mine, theirs, what in ((value, pf[i], 'value'), (dbv, df[i], 'dB')):
        if mine != '%.6f' % theirs:
            bad += 1
            if bad <= 10:
                print('  frame %d %s: ours %s, libvmaf %.6f' % (i, what, mine, theirs))
for key, theirs in (('value', pp), ('db', dp)):
    want = ['%.6f' % theirs[k] for k in ('min', 'max', 'mean', 'harmonic_mean')]
    if pooled[key] != want:
        bad += 1
        print('  pooled %s: ours %s, libvmaf %s' % (key, pooled[key], want))
print('  %d frames, %d values and 8 pooled figures compared: %s' %
      (len(frames), 2 * len(frames), 'all equal' if bad == 0 else '%d differ' % bad))
PY
}

run() {
  local name=$1 feature=$2 options=$3
  local ours=$data/${name}_ours.txt
  local theirs
  theirs=$(cpu_seconds /dev/null "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 -p 420 -b 8 \
    --threads 1 -n -q --feature "$feature${options:+=$options}" --json -o "$data/${name}_plain.json")
  "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 -p 420 -b 8 --threads 4 -n -q \
    --feature "$feature=${options:+$options:}enable_db=true:clip_db=true" \
    --json -o "$data/${name}_db.json" >/dev/null 2>&1
  local mine
  mine=$(cpu_seconds "$ours" "$tool" "$name" 1920 1080 8 "$org" "$rec")
  echo "$name: yuvpsnr $mine s, libvmaf $feature${options:+ $options} $theirs s," \
    "ratio $(awk -v a="$mine" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')"
  compare "$feature" "$ours" "$data/${name}_plain.json" "$data/${name}_db.json"
}

run ssim-gauss float_ssim scale=1
run ms-ssim float_ms_ssim ""
