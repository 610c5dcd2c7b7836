#!/usr/bin/env bash
# libvmaf's integer motion beside yuvpsnr's, run by hand (the tests never
# need libvmaf):
#   VMAF=/path/to/vmaf bash bench/motion_vs_libvmaf.sh
# 1. Cross-check: per-frame motion and motion2 of generated originals (8 to
#    16 bits, odd and large sizes, still and moving content), compared as
#    libvmaf prints them (six decimals) with `vmaf --feature motion`.
# 2. Speed: CPU time (user + sys) of both on one 1080p 8-bit original of 120
#    frames, one thread each, and the ratio; yuvpsnr at its best CPU level and
#    with the portable C kernels (YUVPSNR_CPU=c).
# Builds Release in build-motion-bench (or takes BUILD=dir of a built tree);
# the files stay in bench/data/motion/. Exits 1 when any figure differs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
: "${VMAF:?set VMAF to the path of the vmaf tool of libvmaf}"
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
if [ -z "${BUILD:-}" ]; then
  cmake -S . -B build-motion-bench -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF >/dev/null
  cmake --build build-motion-bench -j4 --target yuvpsnr_measure >/dev/null
  BUILD=$root/build-motion-bench
fi
data=$root/bench/data/motion
mkdir -p "$data"
frames_tool=$data/motion_frames
g++ -std=c++17 -O2 -Wall -Wextra -ffp-contract=off -Isrc \
  bench/motion_frames.cpp "$BUILD/libyuvpsnr_measure.a" "$BUILD/libyuvpsnr_base.a" -o "$frames_tool"

ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }
pixfmt() {  # bits layout
  local base=yuv$2p
  case $1 in 8) echo "$base" ;; *) echo "${base}$1le" ;; esac
}

# name WxH bits layout frames source-filter
cases=(
  "testsrc2_cif_8 352x288 8 420 12 testsrc2"
  "mandelbrot_odd_8 67x45 8 444 10 mandelbrot"
  "noise_odd_10 33x19 10 444 6 mandelbrot,noise=alls=40:allf=t"
  "testsrc2_hd_10 1280x720 10 420 6 testsrc2,noise=alls=6:allf=t"
  "testsrc2_cif_12 352x288 12 420 6 testsrc2"
  "smpte_cif_16 352x288 16 444 5 smptebars,noise=alls=20:allf=t"
  "still_cif_8 352x288 8 420 4 color=c=gray"
)
bad=0
compared=0
for entry in "${cases[@]}"; do
  read -r name size bits layout count source <<<"$entry"
  w=${size%x*} h=${size#*x}
  file=$data/$name.yuv
  filter=${source#*,}; [ "$filter" = "$source" ] && filter=null
  generator=${source%%,*}
  case $generator in *=*) generator="$generator:size=$size:rate=25" ;; *) generator="$generator=size=$size:rate=25" ;; esac
  ff -f lavfi -i "$generator" -frames:v "$count" -vf "$filter" \
    -pix_fmt "$(pixfmt "$bits" "$layout")" -f rawvideo "$file"
  "$VMAF" -r "$file" -d "$file" -w "$w" -h "$h" -p "$layout" -b "$bits" --feature motion \
    --no_prediction --threads 1 -q --json -o "$data/$name.json" >/dev/null 2>&1
  python3 - "$data/$name.json" >"$data/$name.libvmaf" <<'PY'
import json, re, sys
text = open(sys.argv[1]).read()
frames = json.loads(text)["frames"]
# The printed digits themselves, not the floats they read back as.
motion = re.findall(r'"VMAF_integer_feature_motion_sad_score": ([-0-9.e+]+)', text)
motion2 = re.findall(r'"integer_motion2": ([-0-9.e+]+)', text)
for i in range(len(frames)):
    print(i, motion[i], motion2[i])
PY
  "$frames_tool" "$w" "$h" "$bits" "$layout" "$file" >"$data/$name.yuvpsnr" 2>/dev/null
  n=$(wc -l <"$data/$name.libvmaf")
  compared=$((compared + n))
  if cmp -s "$data/$name.libvmaf" "$data/$name.yuvpsnr"; then
    echo "same    $name: $n frames"
  else
    echo "DIFFERS $name:"; diff "$data/$name.libvmaf" "$data/$name.yuvpsnr" | head -5
    bad=1
  fi
done
echo "$compared frames compared"

# Speed on a 1080p 8-bit original of 120 frames.
big=$data/hd_1080_8.yuv
[ -s "$big" ] || ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 120 \
  -vf noise=alls=8:allf=t -pix_fmt yuv420p -f rawvideo "$big"
cpu() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.3f", $1 + $2}'; }
cat "$big" >/dev/null
libvmaf_s=$(cpu "$VMAF" -r "$big" -d "$big" -w 1920 -h 1080 -p 420 -b 8 --feature motion \
  --no_prediction --threads 1 -q --json -o "$data/hd_1080_8.json")
best_s=$(cpu "$frames_tool" 1920 1080 8 420 "$big")
c_s=$(YUVPSNR_CPU=c cpu "$frames_tool" 1920 1080 8 420 "$big")
"$frames_tool" 1920 1080 8 420 "$big" >"$data/hd_1080_8.yuvpsnr" 2>/dev/null
model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
isa=$(grep -o -m1 -w -e avx512bw -e avx2 /proc/cpuinfo | sort -u | tr '\n' ' ')
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
echo "CPU: $model (${isa% })"
echo "1080p 8-bit, 120 frames, one thread, CPU seconds:"
echo "  libvmaf --feature motion: $libvmaf_s"
echo "  yuvpsnr motion, best:     $best_s (ratio $(ratio "$best_s" "$libvmaf_s"))"
echo "  yuvpsnr motion, C:        $c_s (ratio $(ratio "$c_s" "$libvmaf_s"))"
exit $bad
