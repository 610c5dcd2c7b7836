#!/usr/bin/env bash
# Cross-checks the long-option line's per-frame PSNR against FFmpeg's psnr
# filter, for every pixel format, at even, odd and one-sample sizes, on raw
# files and on Y4M copies. Run by hand; the tests never need FFmpeg.
#   bash bench/ffmpeg_crosscheck.sh          builds Release in build-crosscheck
#   YUVPSNR=path/to/yuvpsnr bash bench/ffmpeg_crosscheck.sh
# Pairs and every tool output stay in bench/data/crosscheck/ for a look.
# Exits 1 when any figure, RD line or Y4M run disagrees.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
helper=$root/bench/ffmpeg_crosscheck.py

command -v ffmpeg >/dev/null || { echo "ffmpeg is needed: apt-get install ffmpeg" >&2; exit 1; }
if [ -z "${YUVPSNR:-}" ]; then
  cmake -S . -B build-crosscheck -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF >/dev/null
  cmake --build build-crosscheck -j >/dev/null
  YUVPSNR=$root/build-crosscheck/yuvpsnr
fi
YUVPSNR=$(realpath "$YUVPSNR")

encoders=$(ffmpeg -hide_banner -encoders 2>/dev/null)
have() { grep -q " $1 " <<<"$encoders"; }

data=$root/bench/data/crosscheck
rm -rf "$data"
mkdir -p "$data"
results=$data/results.jsonl

ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }
ff_raw() { ff -f rawvideo -pix_fmt "$1" -s "$2" -r 25 -i "$3" "${@:4}"; }  # fmt WxH in args...

# bits and layout of an FFmpeg pixel format name
bits_of() { case $1 in *10le) echo 10 ;; *12le) echo 12 ;; *16le) echo 16 ;; *) echo 8 ;; esac; }
base_of() { echo "${1%%1[026]le}"; }

# testsrc2, scaled with bicubic straight into the pixel format, so that the
# samples above 8 bits have low bits of their own.
make_source() {  # out pix_fmt WxH frames
  local w=${3%x*} src=320x240
  if [ "$w" -ge 1000 ]; then src=1280x720; fi
  ff -f lavfi -i "testsrc2=size=$src:rate=25" -frames:v "$4" \
    -vf "scale=${3/x/:}:flags=bicubic,format=$2" -f rawvideo -pix_fmt "$2" "$1"
}

# Real coding distortion. Encoders drop an odd last row or column (x264,
# x265 encode 1279x719 as 1278x718) and x265 refuses pictures under 16x16,
# so the source is made at an even size of at least 16x16, coded, and both
# it and the decoded picture are cropped exactly to WxH. 8 and 10 bits go
# through libx264, 12 through libx265; 16-bit pictures are coded at 12 bits
# and widened again, a lossy bit-depth round trip on top of the coding.
make_coded() {  # dir pix_fmt WxH frames
  local d=$1 fmt=$2 w=${3%x*} h=${3#*x} n=$4
  local pw=$((w + w % 2)) ph=$((h + h % 2)) bits base enc codefmt vf_out
  if [ "$pw" -lt 16 ]; then pw=16; fi
  if [ "$ph" -lt 16 ]; then ph=16; fi
  bits=$(bits_of "$fmt") base=$(base_of "$fmt")
  codefmt=$fmt
  case $bits in
    8 | 10) enc=(-c:v libx264 -preset veryfast -crf 30) ;;
    *) enc=(-c:v libx265 -preset ultrafast -crf 30 -x265-params log-level=error)
       if [ "$bits" = 16 ]; then codefmt=${base}12le; fi ;;
  esac
  make_source "$d/big.yuv" "$fmt" "${pw}x$ph" "$n"
  ff_raw "$fmt" "${pw}x$ph" "$d/big.yuv" -vf "crop=$w:$h:0:0:exact=1" \
    -f rawvideo -pix_fmt "$fmt" "$d/org.yuv"
  ff_raw "$fmt" "${pw}x$ph" "$d/big.yuv" -vf "format=$codefmt" "${enc[@]}" "$d/coded.mkv"
  vf_out="crop=$w:$h:0:0:exact=1"
  # libx264 codes gray as 4:0:0 and its decoder hands back 4:2:0 (yuvj420p at
  # 8 bits): take the luma plane as it is rather than let swscale convert it.
  if [ "$base" = gray ] && [ "$bits" -le 10 ]; then vf_out+=",extractplanes=y"; fi
  ff -i "$d/coded.mkv" -vf "$vf_out" -f rawvideo -pix_fmt "$fmt" "$d/rec.yuv"
  rm -f "$d/big.yuv"
}

# Synthetic distortion: the noise filter at 8 bits; above 8 bits geq adds
# uniform noise of +-12 8-bit steps scaled to the depth, since the noise
# filter works on 8- or 16-bit words only and converts anything else.
noise_expr() {  # plane random-slot amplitude max
  echo "clip($1(X\\,Y)+floor($3*(random($2)-0.5))\\,0\\,$4)"
}
make_noisy() {  # dir pix_fmt WxH frames
  local d=$1 fmt=$2 bits max amp vf
  make_source "$d/org.yuv" "$fmt" "$3" "$4"
  bits=$(bits_of "$fmt")
  if [ "$bits" = 8 ]; then
    vf="noise=alls=24:allf=t+u"
  else
    max=$(((1 << bits) - 1)) amp=$((24 << (bits - 8)))
    vf="geq=lum='$(noise_expr lum 0 "$amp" "$max")'"
    if [ "$(base_of "$fmt")" != gray ]; then
      vf+=":cb='$(noise_expr cb 1 "$amp" "$max")':cr='$(noise_expr cr 2 "$amp" "$max")'"
    fi
  fi
  ff_raw "$fmt" "$3" "$d/org.yuv" -vf "$vf" -f rawvideo -pix_fmt "$fmt" "$d/rec.yuv"
}

# The largest errors a 16-bit plane can hold: every sample inverted.
make_inverted() {  # dir pix_fmt WxH frames
  local d=$1 fmt=$2 vf="geq=lum='65535-lum(X\\,Y)'"
  make_source "$d/org.yuv" "$fmt" "$3" "$4"
  if [ "$(base_of "$fmt")" != gray ]; then vf+=":cb='65535-cb(X\\,Y)':cr='65535-cr(X\\,Y)'"; fi
  ff_raw "$fmt" "$3" "$d/org.yuv" -vf "$vf" -f rawvideo -pix_fmt "$fmt" "$d/rec.yuv"
}

pair() {  # pix_fmt WxH frames coded|noise|inverted [y4m]
  local fmt=$1 size=$2 n=$3 kind=$4 y4m=${5:-} d
  d=$data/${fmt}_${size}_$kind
  mkdir -p "$d"
  if [ "$kind" = coded ]; then
    local bits
    bits=$(bits_of "$fmt")
    if { [ "$bits" -le 10 ] && ! have libx264; } || { [ "$bits" -gt 10 ] && ! have libx265; }; then
      echo "  no encoder for $fmt here: noise instead" >&2
      kind=noise
    fi
  fi
  case $kind in
    coded) make_coded "$d" "$fmt" "$size" "$n" ;;
    noise) make_noisy "$d" "$fmt" "$size" "$n" ;;
    inverted) make_inverted "$d" "$fmt" "$size" "$n" ;;
  esac
  if [ -n "$y4m" ]; then
    # -strict -1: FFmpeg writes Y4M above 8 bits only as an extension.
    for f in org rec; do
      ff_raw "$fmt" "$size" "$d/$f.yuv" -strict -1 -f yuv4mpegpipe "$d/$f.y4m"
    done
  fi
  python3 "$helper" check "$results" "$d" "${fmt}_${size}_$kind" "$fmt" "$size" "$n" "$kind" \
    "$YUVPSNR" ${y4m:+"$y4m"}
}

formats="gray gray10le gray12le gray16le"
for s in 420 422 444; do formats+=" yuv${s}p yuv${s}p10le yuv${s}p12le yuv${s}p16le"; done
formats=${CROSSCHECK_FORMATS:-$formats}  # e.g. CROSSCHECK_FORMATS="gray yuv420p10le"

for fmt in $formats; do
  echo "$fmt" >&2
  pair "$fmt" 352x288 8 coded y4m
  pair "$fmt" 1279x719 5 coded y4m
  pair "$fmt" 17x9 8 coded y4m
  pair "$fmt" 1x1 8 coded
  pair "$fmt" 352x288 5 noise
  pair "$fmt" 1x1 8 noise
  if [ "$(bits_of "$fmt")" = 16 ]; then pair "$fmt" 352x288 3 inverted; fi
done
for fmt in yuv420p yuv420p10le yuv420p12le yuv420p16le; do
  if [[ " $formats " != *" $fmt "* ]]; then continue; fi
  echo "$fmt 1080p" >&2
  pair "$fmt" 1920x1080 10 coded y4m
done

echo
echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
ffmpeg -version | head -1
echo "encoders: $(dpkg-query -W -f '${Package} ${Version}  ' 'libx264-*' 'libx265-*' 2>/dev/null || true)"
echo "$("$YUVPSNR" --version) ($YUVPSNR)"
echo
python3 "$helper" report "$results"
