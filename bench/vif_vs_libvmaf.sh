#!/usr/bin/env bash
# Integer VIF, side by side with libvmaf's vmaf tool on one 1080p 8-bit
# 4:2:0 pair of 120 frames (made with FFmpeg: testsrc2, and a blurred, noisy
# copy), one thread each. Prints the CPU time (user + system) of both, the
# ratio, and how many frames differ at libvmaf's six decimals; then four
# reconstructions (the same file four times) against one original in one
# run, where the original's side is prepared once per frame.
#
#   VMAF=/path/to/vmaf bench/vif_vs_libvmaf.sh [BUILD_DIR]
#
# BUILD_DIR is a Release build of this tree (default /tmp/b-vif); the bench
# program is compiled here against its libraries.
set -euo pipefail
: "${VMAF:?set VMAF to the vmaf tool}"
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-/tmp/b-vif}
work=${WORK:-/tmp/vif-bench}
frames=${FRAMES:-120}
mkdir -p "$work"
org=$work/org_1080p8.yuv rec=$work/rec_1080p8.yuv
if [ ! -s "$org" ] || [ ! -s "$rec" ]; then
  ffmpeg -v error -f lavfi -i testsrc2=s=1920x1080:r=24 -frames:v "$frames" -pix_fmt yuv420p -y "$org"
  ffmpeg -v error -f rawvideo -s 1920x1080 -pix_fmt yuv420p -i "$org" \
    -vf "gblur=sigma=1.2,noise=alls=8:allf=t" -pix_fmt yuv420p -f rawvideo -y "$rec"
fi
g++ -O2 -std=c++17 -ffp-contract=off -I"$here/../src" "$here/vif_bench.cpp" \
  "$build/libyuvpsnr_measure.a" "$build/libyuvpsnr_base.a" -o "$work/vif_bench"

cpu() {  # CPU seconds (user + system) of a command, from GNU time
  /usr/bin/time -f "%U %S" -o "$work/time.txt" "$@" >/dev/null
  awk '{ printf "%.3f", $1 + $2 }' "$work/time.txt"
}

lscpu | sed -n 's/^Model name: *//p' | head -1 | sed 's/^/CPU: /'
grep -o -m1 -w -E 'avx512f|avx2' /proc/cpuinfo | sort -u | tr '\n' ' ' | sed 's/^/flags: /'; echo
theirs=$(cpu "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 -p 420 -b 8 --threads 1 -n -q \
  --feature vif --json -o "$work/libvmaf.json")
ours=$(cpu "$work/vif_bench" --scores "$work/ours.txt" 1920 1080 8 "$org" "$rec")
four=$(cpu "$work/vif_bench" 1920 1080 8 "$org" "$rec" "$rec" "$rec" "$rec")
echo "libvmaf --feature vif --threads 1: $theirs s"
echo "yuvpsnr VIF (one thread):          $ours s"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio: %.3f of libvmaf'"'"'s CPU time\n", a / b }'
echo "yuvpsnr VIF, 4 reconstructions:    $four s"
awk -v a="$four" -v b="$theirs" -v c="$ours" \
  'BEGIN { printf "ratio: %.3f of 4 libvmaf runs, %.2fx one reconstruction\n", a / (4 * b), a / c }'
python3 - "$work/libvmaf.json" "$work/ours.txt" <<'PY'
import json, sys
frames = json.load(open(sys.argv[1]))["frames"]
ours = [line.split() for line in open(sys.argv[2])]
differ = sum(
    1 for f, o in zip(frames, ours)
    if any("%.6f" % f["metrics"]["integer_vif_scale%d" % s] != o[2 + 3 * s] for s in range(4)))
print("frames compared: %d, differing at six decimals: %d" % (min(len(frames), len(ours)), differ))
PY
