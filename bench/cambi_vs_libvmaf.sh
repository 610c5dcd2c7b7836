#!/usr/bin/env bash
# CAMBI against libvmaf's `cambi` feature, side by side on the same 1080p
# 8-bit 120-frame reconstructions, one thread each: CPU time (user + system)
# of each, their ratio, and how many frames agree to the six decimals
# libvmaf prints. CAMBI is no-reference: both read the reconstruction only
# (libvmaf's tool still reads the original beside it).
#   VMAF=/path/to/vmaf bash bench/cambi_vs_libvmaf.sh [build-dir]
# The build directory (default build-bench-cambi, configured here) gives
# the measure's libraries; the pairs are made with FFmpeg in $DATA
# (default /tmp/cambi-bench): testsrc2 and smooth gradients through libx264.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${VMAF:?set VMAF to the path of the libvmaf vmaf tool}"
build=${1:-build-bench-cambi}
data=${DATA:-/tmp/cambi-bench}
mkdir -p "$data"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j4 --target yuvpsnr_measure >/dev/null
driver=$data/cambi_frames
g++ -std=c++17 -O2 -ffp-contract=off -Isrc bench/cambi_frames.cpp \
  "$build/libyuvpsnr_measure.a" "$build/libyuvpsnr_base.a" -o "$driver"

make_pair() {  # name source crf
  local org=$data/$1_org.yuv rec=$data/$1_rec.yuv
  [ -s "$org" ] && [ -s "$rec" ] && return
  ffmpeg -v error -y -f lavfi -i "$2" -frames:v 120 -pix_fmt yuv420p -f rawvideo "$org"
  ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 25 -i "$org" \
    -c:v libx264 -preset veryfast -crf "$3" "$data/$1.264"
  ffmpeg -v error -y -i "$data/$1.264" -f rawvideo -pix_fmt yuv420p "$rec"
}
make_pair testsrc2 "testsrc2=size=1920x1080:rate=25" 30
make_pair gradients "gradients=size=1920x1080:rate=25:n=3:speed=0.02:seed=7" 30

# Frames whose value, printed with six decimals, is libvmaf's.
cat >"$data/agree.py" <<'PY'
import json, sys
frames = json.load(open(sys.argv[1]))["frames"]
ours = [line.split() for line in open(sys.argv[2])]
same = sum(1 for f, (i, v) in zip(frames, ours) if "%.6f" % f["metrics"]["cambi"] == v)
print("%d of %d" % (same, len(frames)))
PY

cpu_seconds() {  # output-file command...: runs it, prints user + system seconds and peak RSS
  local out=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$data/time.txt" "$@" >"$out"
  awk '{printf "%.2f %d\n", $1 + $2, $3 / 1024}' "$data/time.txt"
}

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs;" \
  "AVX2 $(grep -qw avx2 /proc/cpuinfo && echo yes || echo no)," \
  "AVX-512 $(grep -qw avx512bw /proc/cpuinfo && echo yes || echo no)"
printf "%-10s %10s %10s %7s %12s %12s  %s\n" pair libvmaf_s yuvpsnr_s ratio libvmaf_MiB \
  yuvpsnr_MiB "frames agreeing (6 decimals)"
for name in testsrc2 gradients; do
  org=$data/${name}_org.yuv rec=$data/${name}_rec.yuv
  read -r theirs theirsRss < <(cpu_seconds "$data/$name.vmaf.log" "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 \
    -p 420 -b 8 --feature cambi -n --threads 1 -q --json -o "$data/$name.json")
  read -r ours oursRss < <(cpu_seconds "$data/$name.ours.txt" "$driver" "$rec" 1920 1080 8)
  agree=$(python3 "$data/agree.py" "$data/$name.json" "$data/$name.ours.txt")
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
  printf "%-10s %10s %10s %7s %12s %12s  %s\n" "$name" "$theirs" "$ours" "$ratio" "$theirsRss" \
    "$oursRss" "$agree"
done
