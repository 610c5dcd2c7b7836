#!/usr/bin/env bash
# Test pairs for bench/read_paths.sh and bench/map_tuning.sh, written fresh by
# a decoder: testsrc2 through libx264 and back, 8-bit and 10-bit 4:2:0.
#   bash bench/make_pairs.sh DATA_DIR
# Makes NAME_org.yuv and NAME_rec.yuv for cif8, 1080p8, 4k8, cif10, 1080p10,
# 4k10, and three more reconstructions of 1080p8 (1080p8_rec2..4, other CRFs).
set -euo pipefail
data=$1
mkdir -p "$data"

make_pair() {  # name size frames pix_fmt crf [rec suffix]
  local org=$data/$1_org.yuv rec=$data/$1_rec${6:-}.yuv
  [ -s "$rec" ] && return
  [ -s "$org" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25" -frames:v "$3" \
    -pix_fmt "$4" -f rawvideo "$org"
  ffmpeg -v error -y -f rawvideo -pix_fmt "$4" -s "$2" -r 25 -i "$org" \
    -c:v libx264 -preset veryfast -crf "$5" -pix_fmt "$4" "$data/$1${6:-}.264"
  ffmpeg -v error -y -i "$data/$1${6:-}.264" -f rawvideo -pix_fmt "$4" "$rec"
}
make_pair cif8 352x288 300 yuv420p 30
make_pair 1080p8 1920x1080 120 yuv420p 30
make_pair 4k8 3840x2160 60 yuv420p 30
make_pair cif10 352x288 300 yuv420p10le 30
make_pair 1080p10 1920x1080 120 yuv420p10le 30
make_pair 4k10 3840x2160 60 yuv420p10le 30
make_pair 1080p8 1920x1080 120 yuv420p 24 2
make_pair 1080p8 1920x1080 120 yuv420p 36 3
make_pair 1080p8 1920x1080 120 yuv420p 42 4
