#!/usr/bin/env bash
# A real encoder sweep for the README's BD-rate plots: 60 frames of FFmpeg's
# testsrc2 at 960x540, coded by x264 (preset medium, the anchor), x265
# (preset medium) and x264 (preset veryfast) at CRF 22, 27, 32 and 37. Each
# point is measured with PSNR, SSIM and VMAF into a report of its own; the
# curves are given to --bd-rate in the three forms a sweep leaves behind: the
# reports joined by `jq -s .`, the reports one after another (`cat`), and one
# run over all four reconstructions. Draws the RD plots (Y PSNR and VMAF) and
# the per-frame plot of the CRF 32 points, renders them to PNG in docs/ with
# rsvg-convert, and writes the BD tables to docs/bdrate-sweep.txt.
#
# Needs FFmpeg with libx264 and libx265 (Debian's ffmpeg has both), jq and
# rsvg-convert (librsvg2-bin).
# Usage: bench/bdrate_sweep.sh build/yuvpsnr [DOCS_DIR]   (or YUVPSNR=path)
set -euo pipefail
yuvpsnr=$(realpath "${1:-${YUVPSNR:?give the yuvpsnr executable}}")
docs=$(realpath "${2:-$(dirname "$0")/../docs}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -v error -f lavfi -i "testsrc2=size=960x540:rate=30" -frames:v 60 -pix_fmt yuv420p org.y4m
crfs=(22 27 32 37)
encode() {  # name codec preset format crf
  local quiet=()
  [ "$2" = libx265 ] && quiet=(-x265-params log-level=error)
  ffmpeg -v error -threads 4 -i org.y4m -c:v "$2" -preset "$3" -crf "$5" "${quiet[@]}" \
    -f "$4" "$1-$5.$4"
  ffmpeg -v error -threads 4 -i "$1-$5.$4" -f yuv4mpegpipe -pix_fmt yuv420p "$1-$5.y4m"
}
for crf in "${crfs[@]}"; do
  encode x264 libx264 medium h264 "$crf"
  encode x265 libx265 medium hevc "$crf"
  encode veryfast libx264 veryfast h264 "$crf"
done

# One report per point, as a sweep's jobs write them.
for crf in "${crfs[@]}"; do
  "$yuvpsnr" --metrics ssim,vmaf --stream "x264-$crf.h264" --label "x264 crf$crf" \
    --json "x264-$crf.json" org.y4m "x264-$crf.y4m" >/dev/null 2>&1
  "$yuvpsnr" --metrics ssim,vmaf --stream "x265-$crf.hevc" --label "x265 crf$crf" \
    --json "x265-$crf.json" org.y4m "x265-$crf.y4m" >/dev/null 2>&1
done
jq -s . x264-{22,27,32,37}.json >x264.json
cat x265-{22,27,32,37}.json >x265.json
# The third curve in one pass over the original.
args=()
for crf in "${crfs[@]}"; do args+=(--stream "veryfast-$crf.h264" --label "x264-veryfast crf$crf"); done
"$yuvpsnr" --metrics ssim,vmaf "${args[@]}" --json veryfast.json org.y4m \
  veryfast-{22,27,32,37}.y4m >/dev/null 2>&1

{
  echo "\$ yuvpsnr --bd-rate --bd-metric ssim,vmaf x264.json x265.json veryfast.json"
  "$yuvpsnr" --bd-rate --bd-metric ssim,vmaf x264.json x265.json veryfast.json 2>&1
  echo
  echo "\$ yuvpsnr --bd-rate --bd-psnr global x264.json x265.json"
  "$yuvpsnr" --bd-rate --bd-psnr global x264.json x265.json 2>&1
} | tee "$docs/bdrate-sweep.txt"
"$yuvpsnr" --bd-rate --bd-metric ssim,vmaf --plot "$docs/bdrate-sweep.svg" \
  x264.json x265.json veryfast.json >/dev/null 2>&1
"$yuvpsnr" --bd-rate --bd-metric ssim,vmaf --plot-metric VMAF --plot "$docs/bdrate-sweep-vmaf.svg" \
  x264.json x265.json veryfast.json >/dev/null 2>&1
"$yuvpsnr" --metrics ssim,vmaf --label "x264 crf32" --label "x265 crf32" \
  --label "x264-veryfast crf32" --plot-frames "$docs/frames-sweep.svg" \
  org.y4m x264-32.y4m x265-32.y4m veryfast-32.y4m >/dev/null 2>&1
for plot in bdrate-sweep bdrate-sweep-vmaf frames-sweep; do
  rsvg-convert -o "$docs/$plot.png" "$docs/$plot.svg"
done
