#!/usr/bin/env bash
# VMAF, VMAF-NEG and VMAF-4K beside libvmaf's vmaf tool, run by hand (the
# tests never need libvmaf):
#   VMAF=/path/to/vmaf bash bench/vmaf_vs_libvmaf.sh
# On one 1080p 8-bit pair of 120 frames (testsrc2 with noise, coded by x264
# at CRF 30), one thread each: CPU time (user + sys) and peak RSS of
#   --metrics vmaf                 against vmaf --model version=vmaf_v0.6.1
#   --metrics vmaf,vmaf-neg        against both models in one vmaf run
#   --metrics vmaf with 4 RECs     against --metrics vmaf with one
# and the per-frame scores of both tools compared to libvmaf's six decimals.
# Builds Release in build-motion-bench (or takes YUVPSNR=path); files stay in
# bench/data/vmaf/. Exits 1 when a score differs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
: "${VMAF:?set VMAF to the path of the vmaf tool of libvmaf}"
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed" >&2; exit 1; }
if [ -z "${YUVPSNR:-}" ]; then
  cmake -S . -B build-motion-bench -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF >/dev/null
  cmake --build build-motion-bench -j4 --target yuvpsnr >/dev/null
  YUVPSNR=$root/build-motion-bench/yuvpsnr
fi
data=$root/bench/data/vmaf
mkdir -p "$data"
org=$data/org_1080p.yuv rec=$data/rec_1080p.yuv
ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }
if [ ! -s "$rec" ]; then
  ff -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 120 -vf noise=alls=8:allf=t \
    -pix_fmt yuv420p -f rawvideo "$org"
  ff -f rawvideo -pix_fmt yuv420p -s 1920x1080 -r 25 -i "$org" -c:v libx264 -crf 30 \
    -preset fast "$data/rec.mkv"
  ff -i "$data/rec.mkv" -pix_fmt yuv420p -f rawvideo "$rec"
fi
cat "$org" "$rec" >/dev/null

# "cpu_seconds peak_kib" of a command.
measure() {
  /usr/bin/time -f "%U %S %M" "$@" 2>&1 >/dev/null | tail -1 | awk '{printf "%.2f %d\n", $1 + $2, $3}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
libvmaf() {  # json models...
  local out=$1
  shift
  local models=()
  for m in "$@"; do
    local name=vmaf
    [ "$m" = vmaf_v0.6.1neg ] && name=vmaf_neg
    models+=(--model "version=$m:name=$name")
  done
  measure "$VMAF" -r "$org" -d "$rec" -w 1920 -h 1080 -p 420 -b 8 --threads 1 -q \
    "${models[@]}" --json -o "$out"
}
ours() {  # json metrics recs...
  local out=$1 metrics=$2
  shift 2
  measure "$YUVPSNR" --size 1920x1080 --threads 1 --metrics "$metrics" --json "$out" "$org" "$@"
}

read -r lv_one lv_one_kib < <(libvmaf "$data/libvmaf_vmaf.json" vmaf_v0.6.1)
read -r us_one us_one_kib < <(ours "$data/yuvpsnr_vmaf.json" vmaf "$rec")
read -r lv_two lv_two_kib < <(libvmaf "$data/libvmaf_both.json" vmaf_v0.6.1 vmaf_v0.6.1neg)
read -r us_two us_two_kib < <(ours "$data/yuvpsnr_both.json" vmaf,vmaf-neg "$rec")
read -r us_four us_four_kib < <(ours "$data/yuvpsnr_four.json" vmaf "$rec" "$rec" "$rec" "$rec")

model=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')
isa=$(grep -o -m1 -w -e avx512bw -e avx2 /proc/cpuinfo | sort -u | tr '\n' ' ')
echo "CPU: $model (${isa% }); 1080p 8-bit, 120 frames, one thread; CPU s, peak RSS"
echo "  vmaf --model vmaf_v0.6.1:             $lv_one s, $((lv_one_kib / 1024)) MiB"
echo "  --metrics vmaf:                       $us_one s, $((us_one_kib / 1024)) MiB (ratio $(ratio "$us_one" "$lv_one"))"
echo "  vmaf with vmaf_v0.6.1 and neg:        $lv_two s, $((lv_two_kib / 1024)) MiB"
echo "  --metrics vmaf,vmaf-neg:              $us_two s, $((us_two_kib / 1024)) MiB (ratio $(ratio "$us_two" "$lv_two"))"
echo "  --metrics vmaf, 4 RECs of one ORG:    $us_four s, $((us_four_kib / 1024)) MiB ($(ratio "$us_four" "$us_one") x one)"

python3 - "$data" <<'PY'
import json, sys
data = sys.argv[1]
bad = total = 0
for ours, theirs, keys in (("yuvpsnr_vmaf", "libvmaf_vmaf", ["vmaf"]),
                           ("yuvpsnr_both", "libvmaf_both", ["vmaf", "vmaf_neg"])):
    frames = json.load(open(f"{data}/{ours}.json"))["comparisons"][0]["frames"]
    printed = json.load(open(f"{data}/{theirs}.json"))["frames"]
    for a, b in zip(frames, printed):
        for k in keys:
            total += 1
            if "%.6f" % a[k] != "%.6f" % b["metrics"][k]:
                bad += 1
                print(f"  DIFFERS frame {a['frame']} {k}: {a[k]!r} vs {b['metrics'][k]}")
print(f"  {total} scores compared to libvmaf's six decimals, {bad} differ")
sys.exit(1 if bad else 0)
PY
