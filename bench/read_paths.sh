#!/usr/bin/env bash
# The read paths against `cat` and FFmpeg's psnr filter: CIF x 300, 1080p x
# 120 and 4K x 60, 8-bit and 10-bit, mapped, read(2) and through a pipe;
# one original against four reconstructions; with --rss-4k600 also the peak
# RSS on a 4K x 600-frame pair (2 x 7 GiB on disk).
#   bash bench/read_paths.sh [rounds] [--rss-4k600]   (default 11 rounds)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
shift || true

if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is needed to make the test video and as the baseline: apt-get install ffmpeg" >&2
  exit 1
fi
# Written fresh: the targets are for pairs as a decoder writes them.
data=bench/data/read_paths
bash bench/make_pairs.sh "$data" --fresh
if [ "${1:-}" = --rss-4k600 ] && [ ! -s "$data/x600/4k8x600_rec.yuv" ]; then
  mkdir -p "$data/x600"
  for side in org rec; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do cat "$data/4k8_$side.yuv"; done >"$data/x600/4k8x600_$side.yuv"
  done
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
  -DYUVPSNR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j >/dev/null
cmake -S . -B build-bench-read -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
  -DYUVPSNR_MAP=OFF >/dev/null
cmake --build build-bench-read -j --target yuvpsnr >/dev/null

date -u +"%Y-%m-%d %H:%M UTC"
python3 bench/read_paths.py "$rounds" "$data" build-bench/yuvpsnr build-bench-read/yuvpsnr \
  build-bench/bench/spawn_rusage "$@"
