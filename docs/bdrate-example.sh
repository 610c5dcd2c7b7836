#!/usr/bin/env bash
# The README's BD-rate example: a 2-second CIF clip coded by x264 at QP 22,
# 27, 32 and 37 with two presets, the RD lines of each preset, their BD-rate
# and plot. Needs FFmpeg with libx264 and rsvg-convert (librsvg2-bin); writes
# docs/bdrate-example.svg and .png, and prints the commands' output.
# Usage: docs/bdrate-example.sh build/yuvpsnr
set -euo pipefail
yuvpsnr=$(realpath "$1")
docs=$(realpath "$(dirname "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -v error -f lavfi -i "mandelbrot=size=352x288:rate=30" \
  -frames:v 60 -pix_fmt yuv420p org.y4m
for preset in faster slow; do
  args=()
  for qp in 22 27 32 37; do
    ffmpeg -v error -i org.y4m -c:v libx264 -preset $preset -tune psnr -qp $qp -f h264 $preset-$qp.264
    ffmpeg -v error -i $preset-$qp.264 -f yuv4mpegpipe -pix_fmt yuv420p $preset-$qp.y4m
    args+=(--stream $preset-$qp.264 --label QP$qp)
  done
  "$yuvpsnr" "${args[@]}" org.y4m $preset-{22,27,32,37}.y4m 2>/dev/null >$preset.txt
  grep '^RD' $preset.txt
done
"$yuvpsnr" --bd-rate --plot "$docs/bdrate-example.svg" faster.txt slow.txt
rsvg-convert -o "$docs/bdrate-example.png" "$docs/bdrate-example.svg"
