#!/usr/bin/env bash
# Test pairs for bench/read_paths.sh and bench/map_tuning.sh: testsrc2 drawn in
# the pair's format (10-bit originals use all ten bits) through libx264 and
# back, 8-bit and 10-bit 4:2:0.
#   bash bench/make_pairs.sh DATA_DIR [--fresh]
# Makes NAME_org.yuv and NAME_rec.yuv for cif8, 1080p8, 4k8, cif10, 1080p10,
# 4k10, and three more reconstructions of 1080p8 (1080p8_rec2..4, other
# CRFs). With --fresh the raw files are written anew (the coded streams are
# kept), so that the page cache holds them as a decoder writes them.
set -euo pipefail
data=$1
mkdir -p "$data"
[ "${2:-}" = --fresh ] && rm -f "$data"/*.yuv

make_pair() {  # name size frames pix_fmt crf [rec suffix]
  local org=$data/$1_org.yuv rec=$data/$1_rec${6:-}.yuv coded=$data/$1${6:-}.264
  [ -s "$rec" ] && [ -s "$org" ] && return
  [ -s "$org" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2:rate=25,format=$4" \
    -frames:v "$3" -pix_fmt "$4" -f rawvideo "$org"
  [ -s "$coded" ] || ffmpeg -v error -y -f rawvideo -pix_fmt "$4" -s "$2" -r 25 -i "$org" \
    -c:v libx264 -preset veryfast -crf "$5" -pix_fmt "$4" "$coded"
  ffmpeg -v error -y -i "$coded" -f rawvideo -pix_fmt "$4" "$rec"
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
