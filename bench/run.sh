#!/usr/bin/env bash
# One command: make the 8- and 10-bit test pairs, build Release, time both
# command lines of yuvpsnr (files, a pipe, four reconstructions in one pass)
# against `cat` and FFmpeg's psnr filter side by side, then the kernel
# benchmark, then what SSIM costs beside PSNR and against FFmpeg's ssim filter.
#   bash bench/run.sh [runs]   (default 21 runs of each command, alternating)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}

if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is needed to make the test video and as the baseline:" >&2
  echo "  apt-get install ffmpeg" >&2
  exit 1
fi

data=bench/data
mkdir -p "$data"
# testsrc2 through libx264 and back: real coding distortion in every plane.
# testsrc2 draws in the requested format, so the 10-bit originals use all ten
# bits; Debian's libx264 encodes yuv420p10le itself (High 10 profile).
make_pair() {  # name size frames crf pix_fmt
  local org=$data/$1_org.yuv rec=$data/$1_rec.yuv
  [ -s "$org" ] && [ -s "$rec" ] && return
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25,format=$5" -frames:v "$3" \
    -pix_fmt "$5" -f rawvideo "$org"
  ffmpeg -v error -y -f rawvideo -pix_fmt "$5" -s "$2" -r 25 -i "$org" \
    -pix_fmt "$5" -c:v libx264 -preset veryfast -crf "$4" "$data/$1.264"
  ffmpeg -v error -y -i "$data/$1.264" -f rawvideo -pix_fmt "$5" "$rec"
}
make_pair 1080p 1920x1080 120 30 yuv420p
make_pair cif 352x288 300 30 yuv420p
make_pair 1080p10 1920x1080 120 30 yuv420p10le
make_pair cif10 352x288 300 30 yuv420p10le

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
  -DYUVPSNR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j >/dev/null
# The portable build is the reference: the fast build must print the same bytes.
cmake -S . -B build-bench-portable -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
  -DYUVPSNR_SIMD=OFF >/dev/null
cmake --build build-bench-portable -j >/dev/null

python3 bench/timing.py "$runs" "$data" build-bench/yuvpsnr build-bench-portable/yuvpsnr \
  build-bench/bench/spawn_rusage

echo
# Medians of five repetitions: the machine may be shared.
build-bench/bench/kernels_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -v -e _mean -e _stddev -e _cv

echo
build-bench/bench/ssim_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>&1 | grep -v -e _mean -e _stddev -e _cv
echo
python3 bench/ssim_timing.py "$runs" "$data/1080p_org.yuv" "$data/1080p_rec.yuv" \
  build-bench/bench/ssim_frames build-bench/yuvpsnr build-bench/bench/spawn_rusage
