#!/usr/bin/env bash
# Per-frame SSIM of this tool's measure against FFmpeg's ssim filter, on
# coded video: testsrc2 through libx264 (libx265 for 12 bits) and back, at
# 8, 10, 12 and 16 bits, gray to 4:4:4, CIF to 1080p, odd sizes (coded at
# the next even size, then cropped) and planes too small for a window.
# Every Y, U, V and All field that FFmpeg prints is compared as text, six
# decimals, against bench/ssim_frames; FFmpeg runs twice, as it is and with
# -cpuflags 0 (its C code only). Both block-sums and window-figures paths of
# ssim_frames must print the same bytes.
#   bash bench/ffmpeg_ssim_crosscheck.sh [frames]   (default 30 per case)
# Prints one table row per case; mismatching lines go to
# bench/data/ssim_FRAMES/mismatches.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
frames=${1:-30}

if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is needed: apt-get install ffmpeg" >&2
  exit 1
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
  -DYUVPSNR_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j --target ssim_frames >/dev/null
tool=build-bench/bench/ssim_frames

data=bench/data/ssim_$frames
mkdir -p "$data"
log=$data/mismatches.txt
: >"$log"

# make_pair NAME PIX_FMT WxH CODED_WxH ENCODER -> $data/NAME_{org,rec}.yuv
make_pair() {
  local name=$1 fmt=$2 size=$3 coded=$4 encoder=$5
  local org=$data/${name}_org.yuv rec=$data/${name}_rec.yuv
  [ -s "$org" ] && [ -s "$rec" ] && return
  local tmp=$data/${name}_tmp
  local codec_args=(-c:v libx264 -preset veryfast -crf 30)
  [ "$encoder" = x265 ] && codec_args=(-c:v libx265 -preset ultrafast -crf 30 -x265-params log-level=none)
  ffmpeg -v error -y -f lavfi -i "testsrc2=size=$coded:rate=25" -frames:v "$frames" \
    -pix_fmt "$fmt" -f rawvideo "$tmp.org"
  ffmpeg -v error -y -f rawvideo -pix_fmt "$fmt" -s "$coded" -r 25 -i "$tmp.org" \
    "${codec_args[@]}" -f matroska "$tmp.mkv"
  ffmpeg -v error -y -i "$tmp.mkv" -f rawvideo -pix_fmt "$fmt" "$tmp.rec"
  for kind in org rec; do
    crop "$fmt" "$coded" "$size" <"$tmp.$kind" >"$data/${name}_$kind.yuv"
  done
  rm -f "$tmp.org" "$tmp.rec" "$tmp.mkv"
}

# crop PIX_FMT CODED_WxH WxH: the top left WxH of each frame, chroma planes
# rounded up as FFmpeg stores them (its crop filter keeps 4:2:0 sizes even).
crop() {
  python3 -c '
import sys
fmt, coded, size = sys.argv[1:4]
cw, ch = map(int, coded.split("x"))
w, h = map(int, size.split("x"))
depth = 2 if fmt.endswith("le") else 1
planes = 1 if fmt.startswith("gray") else 3
sx, sy = {"420": (1, 1), "422": (1, 0), "444": (0, 0)}.get(fmt[3:6], (0, 0))
def dims(p, x, y):
    return (x, y) if p == 0 else (-(-x >> sx), -(-y >> sy))
src, out = sys.stdin.buffer, sys.stdout.buffer
while True:
    parts = []
    for p in range(planes):
        pw, ph = dims(p, cw, ch)
        plane = src.read(pw * ph * depth)
        if len(plane) < pw * ph * depth:
            sys.exit(0)
        ow, oh = dims(p, w, h)
        for r in range(oh):
            parts.append(plane[r * pw * depth:(r * pw + ow) * depth])
    out.write(b"".join(parts))
' "$@"
}

# widen NAME FROM_NAME PIX_FMT WxH: the pair of FROM_NAME in another sample
# format (swscale scales the values), for 16-bit samples no codec makes.
widen() {
  local name=$1 from=$2 fmt=$3 size=$4 from_fmt=$5
  for kind in org rec; do
    [ -s "$data/${name}_$kind.yuv" ] && continue
    ffmpeg -v error -y -f rawvideo -pix_fmt "$from_fmt" -s "$size" -i "$data/${from}_$kind.yuv" \
      -f rawvideo -pix_fmt "$fmt" "$data/${name}_$kind.yuv"
  done
}

ffmpeg_stats() {  # PIX_FMT WxH ORG REC [FFMPEG OPTIONS...]: "n:1 Y:... All:..." per frame
  local fmt=$1 size=$2 org=$3 rec=$4
  shift 4
  ffmpeg "$@" -v error -nostats -f rawvideo -pix_fmt "$fmt" -s "$size" -i "$rec" \
    -f rawvideo -pix_fmt "$fmt" -s "$size" -i "$org" -lavfi ssim=stats_file=- -f null - |
    sed 's/ (.*)$//'
}

# mismatches OURS THEIRS CASE: fields compared, fields where both have no
# SSIM (ours "none", FFmpeg nan or inf, its 0/0 or x/0), fields that differ,
# their largest gap.
mismatches() {
  paste -d'\n' "$1" "$2" | awk -v tag="$3" -v logfile="$log" '
    NR % 2 == 1 { ours = $0; next }
    {
      n = split(ours, a, " "); split($0, b, " ")
      for (i = 2; i <= n; i++) {
        fields++
        split(a[i], x, ":"); split(b[i], y, ":")
        if (x[2] == "none" && y[2] ~ /^-?(nan|inf)$/) { none++; continue }
        if (a[i] != b[i]) {
          bad++
          if (x[2] != "none") { d = x[2] - y[2]; if (d < 0) d = -d; if (d > gap) gap = d }
          print tag ": ours " ours " | ffmpeg " $0 >> logfile
        }
      }
    }
    END { printf "%d %d %d %.6f\n", fields, none, bad, gap }'
}

echo "$(lscpu | sed -n 's/^Model name: *//p'); $(uptime | sed 's/.*load/load/'); $(ffmpeg -version | head -1 | cut -d' ' -f1-3)"
echo
echo "| format | size | frames | coded by | fields | no SSIM (FFmpeg nan, inf) | mismatches vs ffmpeg | mismatches vs ffmpeg -cpuflags 0 | largest gap |"
echo "|---|---|---:|---|---:|---:|---:|---:|---:|"

check() {  # NAME PIX_FMT WxH CODED_BY
  local name=$1 fmt=$2 size=$3 coded_by=$4
  local org=$data/${name}_org.yuv rec=$data/${name}_rec.yuv out=$data/${name}
  "$tool" "$size" "$fmt" "$org" "$rec" >"$out.ours"
  "$tool" "$size" "$fmt" "$org" "$rec" c c >"$out.ours_c"
  if ! cmp -s "$out.ours" "$out.ours_c"; then
    echo "$name: the reference variants print other figures than the fast ones" >&2
    exit 1
  fi
  ffmpeg_stats "$fmt" "$size" "$org" "$rec" >"$out.ffmpeg"
  ffmpeg_stats "$fmt" "$size" "$org" "$rec" -cpuflags 0 >"$out.ffmpeg_c"
  read -r fields none bad gap < <(mismatches "$out.ours" "$out.ffmpeg" "$name")
  read -r _ _ bad_c gap_c < <(mismatches "$out.ours" "$out.ffmpeg_c" "$name (-cpuflags 0)")
  [ "$(awk "BEGIN{print ($gap_c > $gap)}")" = 1 ] && gap=$gap_c
  echo "| $fmt | $size | $(wc -l <"$out.ours") | $coded_by | $fields | $none | $bad | $bad_c | $gap |"
}

# name pix_fmt size coded_size encoder
cases=(
  "cif420 yuv420p 352x288 352x288 x264"
  "pal420 yuv420p 720x576 720x576 x264"
  "wvga420 yuv420p 854x480 854x480 x264"
  "hd420 yuv420p 1280x720 1280x720 x264"
  "fhd420 yuv420p 1920x1080 1920x1080 x264"
  "cif422 yuv422p 352x288 352x288 x264"
  "cif444 yuv444p 352x288 352x288 x264"
  "fhd444 yuv444p 1920x1080 1920x1080 x264"
  "cifgray gray 352x288 352x288 x264"
  "qcif420 yuv420p 176x144 176x144 x264"
  "odd420 yuv420p 353x289 354x290 x264"
  "odd420b yuv420p 1917x1079 1918x1080 x264"
  "odd444 yuv444p 175x143 176x144 x264"
  "cif420_10 yuv420p10le 352x288 352x288 x264"
  "fhd420_10 yuv420p10le 1920x1080 1920x1080 x264"
  "cif444_10 yuv444p10le 352x288 352x288 x264"
  "fhd444_10 yuv444p10le 1920x1080 1920x1080 x264"
  "cif422_10 yuv422p10le 352x288 352x288 x264"
  "cifgray_10 gray10le 352x288 352x288 x264"
  "odd420_10 yuv420p10le 201x111 202x112 x264"
  "cif420_12 yuv420p12le 352x288 352x288 x265"
  "cif444_12 yuv444p12le 352x288 352x288 x265"
  "small420 yuv420p 18x14 18x14 x264"
  "tiny420 yuv420p 12x12 12x12 x264"
  "tiny444 yuv444p 7x9 8x10 x264"
  "narrow420 yuv420p 6x40 6x40 x264"
  "narrowgray gray 3x40 4x40 x264"
)
for c in "${cases[@]}"; do
  read -r name fmt size coded encoder <<<"$c"
  make_pair "$name" "$fmt" "$size" "$coded" "$encoder"
  check "$name" "$fmt" "$size" "lib$encoder"
done
widen cif420_16 cif420_12 yuv420p16le 352x288 yuv420p12le
check cif420_16 yuv420p16le 352x288 "libx265, widened"
widen cif444_16 cif444_12 yuv444p16le 352x288 yuv444p12le
check cif444_16 yuv444p16le 352x288 "libx265, widened"

echo
echo "mismatching lines: $log ($(wc -l <"$log") lines)"
