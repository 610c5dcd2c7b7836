#!/usr/bin/env bash
# CIEDE2000 against libvmaf's vmaf tool on three kinds of 1080p 8-bit 4:2:0
# content, each through libx264 at CRF 30 and back, both on one thread. The
# tool converts and differences only the pixels whose three samples are not
# the original's (the others differ by exactly 0), so its time depends on
# the content; libvmaf's does not. Per content: the share of frame 0's
# pixels that keep the original's samples, the CPU time (user + system) of
# each, the ratio, and whether every per-frame value agrees to libvmaf's
# six decimals.
#   VMAF=/path/to/vmaf bash bench/psnr_hvs_ciede_content.sh [frames]
# clean: testsrc2 as it is (flat areas the encoder keeps); noisy: testsrc2
# with temporal noise (bench/psnr_hvs_ciede_vs_libvmaf.sh's pair: almost no
# pixel kept); mandelbrot: smooth gradients.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-120}
: "${VMAF:?set VMAF to the vmaf executable}"
for tool in ffmpeg python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done

build=bench/data/build-hvs-ciede
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j4 --target yuvpsnr >/dev/null
yuvpsnr=$build/yuvpsnr
data=bench/data/ciede_content_$frames
mkdir -p "$data"

make_pair() {  # NAME LAVFI_SOURCE FILTER
  local name=$1 source=$2 filter=$3
  local org=$data/$name.org.yuv rec=$data/$name.rec.yuv
  [ -s "$org" ] && [ -s "$rec" ] && return
  ffmpeg -v error -y -f lavfi -i "$source" -vf "$filter" -frames:v "$frames" -pix_fmt yuv420p "$org"
  ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 30 -i "$org" \
    -c:v libx264 -preset veryfast -crf 30 -threads 2 "$data/$name.mp4"
  ffmpeg -v error -y -i "$data/$name.mp4" -pix_fmt yuv420p -f rawvideo "$rec"
}
make_pair clean testsrc2=size=1920x1080:rate=30 null
make_pair noisy testsrc2=size=1920x1080:rate=30 noise=alls=10:allf=t
make_pair mandelbrot mandelbrot=size=1920x1080:rate=30 null

cpu_seconds() {  # OUT CMD...: CPU seconds of CMD, its standard output to OUT
  local out=$1; shift
  local t=$data/time.txt
  /usr/bin/time -f "%U %S" -o "$t" "$@" >"$out" 2>/dev/null
  awk '{printf "%.2f", $1 + $2}' "$t"
}

lscpu | sed -n 's/^Model name: *//p' | head -1
printf '%-11s %6s %10s %10s %7s  %s\n' content kept libvmaf_s ours_s ratio agreement
for name in clean noisy mandelbrot; do
  org=$data/$name.org.yuv rec=$data/$name.rec.yuv
  # Frame 0's pixels whose luma and (repeated) chroma are the original's.
  kept=$(python3 - "$org" "$rec" <<'PY'
import sys
w, h = 1920, 1080
size = w * h * 3 // 2
o = open(sys.argv[1], 'rb').read(size)
r = open(sys.argv[2], 'rb').read(size)
cw, u0, v0 = w // 2, w * h, w * h * 5 // 4
chroma = [o[u0 + k] == r[u0 + k] and o[v0 + k] == r[v0 + k] for k in range(cw * (h // 2))]
kept = sum(1 for i in range(h) for j in range(w)
           if o[i * w + j] == r[i * w + j] and chroma[(i // 2) * cw + j // 2])
print('%.1f%%' % (100.0 * kept / (w * h)))
PY
)
  tv=$(cpu_seconds /dev/null "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 -p 420 -b 8 \
    --threads 1 -n -q --feature ciede --json -o "$data/$name.vmaf.json")
  to=$(cpu_seconds /dev/null "$yuvpsnr" --metrics ciede2000 --threads 1 --size 1920x1080 \
    --json "$data/$name.ours.json" "$org" "$rec")
  agreement=$(python3 - "$data/$name.vmaf.json" "$data/$name.ours.json" <<'PY'
import json, sys
theirs = json.load(open(sys.argv[1]))['frames']
ours = json.load(open(sys.argv[2]))['comparisons'][0]['frames']
differ = sum(1 for a, b in zip(theirs, ours)
             if a['metrics'].get('ciede2000') is None or b['ciede2000'] is None
             or '%.6f' % a['metrics']['ciede2000'] != '%.6f' % b['ciede2000'])
print('%d values, %d differ' % (len(ours), differ) +
      ('' if len(ours) == len(theirs) else ' (frame counts differ)'))
PY
)
  printf '%-11s %6s %10s %10s %7s  %s\n' "$name" "$kept" "$tv" "$to" \
    "$(awk -v a="$to" -v b="$tv" 'BEGIN{printf "%.3f", a / b}')" "$agreement"
done
