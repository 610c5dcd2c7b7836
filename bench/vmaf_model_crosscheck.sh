#!/usr/bin/env bash
# The VMAF models' scores beside libvmaf's, run by hand (the tests never
# need libvmaf):
#   VMAF=/path/to/vmaf bash bench/vmaf_model_crosscheck.sh
# For coded pairs (x264 and x265 at several CRFs, 8 and 10 bits, CIF to
# 1080p), runs `vmaf` with vmaf_v0.6.1, vmaf_v0.6.1neg and vmaf_4k_v0.6.1 and
# feeds the features it prints into yuvpsnr's predictor. The printed features
# carry six decimals, which moves a score by up to sum |d score / d feature| *
# 5e-7 (the slopes measured on the predictor): each score must lie within
# that of the printed one; equal six-decimal strings are counted too. (The
# bit-exact comparison, on libvmaf's unrounded features, is in
# tests/unit/vmaf_model_test.cpp.) Builds Release in build-motion-bench (or takes
# BUILD=dir of a built tree); files stay in bench/data/vmaf_model/. Exits 1
# when a score lies outside.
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
data=$root/bench/data/vmaf_model
mkdir -p "$data"
score_tool=$data/vmaf_model_score
g++ -std=c++17 -O2 -Wall -Wextra -ffp-contract=off -Isrc bench/vmaf_model_score.cpp \
  "$BUILD/libyuvpsnr_measure.a" "$BUILD/libyuvpsnr_base.a" -o "$score_tool"

ff() { ffmpeg -nostdin -hide_banner -v error -y "$@"; }
# name WxH pix_fmt frames encoder crf
cases=(
  "cif_x264_22 352x288 yuv420p 10 libx264 22"
  "cif_x264_37 352x288 yuv420p 10 libx264 37"
  "cif_x264_51 352x288 yuv420p 10 libx264 51"
  "hd_x265_28 1280x720 yuv420p10le 6 libx265 28"
  "hd_x265_40 1280x720 yuv420p10le 6 libx265 40"
  "fhd_x264_30 1920x1080 yuv420p 4 libx264 30"
)
for entry in "${cases[@]}"; do
  read -r name size pix_fmt count encoder crf <<<"$entry"
  w=${size%x*} h=${size#*x}
  bits=8; case $pix_fmt in *10le) bits=10 ;; esac
  org=$data/$name.org.yuv rec=$data/$name.rec.yuv
  ff -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v "$count" -vf noise=alls=10:allf=t \
    -pix_fmt "$pix_fmt" -f rawvideo "$org"
  params=(); [ "$encoder" = libx265 ] && params=(-x265-params log-level=error)
  ff -f rawvideo -pix_fmt "$pix_fmt" -s "$size" -r 25 -i "$org" -c:v "$encoder" "${params[@]}" \
    -crf "$crf" -preset fast "$data/$name.mkv"
  ff -i "$data/$name.mkv" -pix_fmt "$pix_fmt" -f rawvideo "$rec"
  "$VMAF" -r "$org" -d "$rec" -w "$w" -h "$h" -p 420 -b "$bits" --threads 1 -q \
    --model version=vmaf_v0.6.1:name=vmaf --model version=vmaf_v0.6.1neg:name=vmaf_neg \
    --model version=vmaf_4k_v0.6.1:name=vmaf_4k --json -o "$data/$name.json" >/dev/null 2>&1
done
python3 - "$data" "$score_tool" "${cases[@]}" <<'PY'
import json, subprocess, sys
data, tool, cases = sys.argv[1], sys.argv[2], [c.split()[0] for c in sys.argv[3:]]
keys = ["integer_adm2", "integer_motion2", "integer_vif_scale0", "integer_vif_scale1",
        "integer_vif_scale2", "integer_vif_scale3", "integer_adm2_egl_1",
        "integer_vif_scale0_egl_1", "integer_vif_scale1_egl_1", "integer_vif_scale2_egl_1",
        "integer_vif_scale3_egl_1"]
models = ["vmaf", "vmaf_neg", "vmaf_4k"]
step = 1e-4
def scores(rows):
    text = "".join(" ".join(repr(v) for v in row) + "\n" for row in rows)
    out = subprocess.run([tool], input=text, capture_output=True, text=True, check=True).stdout
    return [[float(x) for x in line.split()] for line in out.splitlines()]
total = same = inside = 0
worst = 0.0
for name in cases:
    frames = json.load(open(f"{data}/{name}.json"))["frames"]
    n_same = n_inside = 0
    for f in frames:
        base = [f["metrics"][k] for k in keys]
        # The base row, then each feature moved by -step and +step.
        rows = [base]
        for i in range(len(keys)):
            for sign in (-1, 1):
                row = list(base)
                row[i] += sign * step
                rows.append(row)
        s = scores(rows)
        for m, model in enumerate(models):
            ours = s[0][m]
            printed = f["metrics"][model]
            # The score can move by |d score / d feature| times the half unit
            # of the sixth decimal each printed feature was rounded by, and
            # the printed score by its own half unit.
            bound = sum(abs(s[2 + 2 * i][m] - s[1 + 2 * i][m]) / (2 * step) * 5e-7
                        for i in range(len(keys))) + 5e-7
            total += 1
            if "%.6f" % ours == "%.6f" % printed:
                same += 1
                n_same += 1
            if abs(ours - printed) <= bound * 1.01:
                inside += 1
                n_inside += 1
            else:
                print(f"  OUTSIDE {name} frame {f['frameNum']} {model}: {ours!r} vs {printed} (bound {bound:.2e})")
            worst = max(worst, abs(ours - printed))
    print(f"{name}: {len(frames)} frames, {3 * len(frames)} scores: {n_inside} within the rounding of the printed features, {n_same} equal to six decimals")
print(f"{total} scores: {inside} within the rounding of the printed features, {same} equal to all six printed decimals; largest difference {worst:.2e}")
sys.exit(0 if inside == total else 1)
PY
