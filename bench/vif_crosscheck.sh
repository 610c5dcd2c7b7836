#!/usr/bin/env bash
# Integer VIF against libvmaf's vmaf tool, per frame, on pictures made with
# FFmpeg at 8, 10, 12 and 16 bits, odd and even sizes from 16x16 to 2160p,
# blurred, noisy and contrast-raised reconstructions, with libvmaf's default
# gain limit and the NEG model's (vif_enhn_gain_limit=1.0). Compares the
# four scale scores and each scale's num and den as libvmaf prints them
# (six decimals: for num and den, which are at least 16, that is the float
# itself), and libvmaf's C path (--cpumask 255) against its default.
#
#   VMAF=/path/to/vmaf bench/vif_crosscheck.sh [BUILD_DIR]
set -euo pipefail
: "${VMAF:?set VMAF to the vmaf tool}"
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-/tmp/b-vif}
work=${WORK:-/tmp/vif-crosscheck}
mkdir -p "$work"
g++ -O2 -std=c++17 -ffp-contract=off -I"$here/../src" "$here/vif_bench.cpp" \
  "$build/libyuvpsnr_measure.a" "$build/libyuvpsnr_base.a" -o "$work/vif_bench"

# case: name W H bits frames source reconstruction-filter
cases=(
  "cif8 352 288 8 10 testsrc2=s=352x288:r=25 gblur=sigma=1.5,noise=alls=6:allf=t"
  "odd8 67 45 8 6 testsrc2=s=80x64:r=25 gblur=sigma=0.8,noise=alls=12:allf=t"
  "min8 16 16 8 4 mandelbrot=s=32x32:r=25 noise=alls=20:allf=t"
  "sharp8 99 71 8 6 mandelbrot=s=128x96:r=25 unsharp=5:5:1.5"
  "odd10 67 45 10 6 testsrc2=s=80x64:r=25 gblur=sigma=0.8,noise=alls=12:allf=t"
  "cif10 352 288 10 6 mandelbrot=s=352x288:r=25 eq=contrast=1.3,noise=alls=4:allf=t"
  "odd12 101 77 12 4 testsrc2=s=128x96:r=25 unsharp=5:5:1.0,noise=alls=5:allf=t"
  "odd16 53 37 16 4 testsrc2=s=64x64:r=25 gblur=sigma=1.0"
  "hd8 1920 1080 8 4 testsrc2=s=1920x1080:r=25 gblur=sigma=1.2,noise=alls=8:allf=t"
  "hd10 1920 1080 10 3 mandelbrot=s=1920x1080:r=25 eq=contrast=1.2,noise=alls=6:allf=t"
  "uhd8 3840 2160 8 2 testsrc2=s=3840x2160:r=25 unsharp=5:5:0.8,noise=alls=6:allf=t"
)

total=0 bad=0
for c in "${cases[@]}"; do
  read -r name w h bits frames src filter <<<"$c"
  gray=gray; [ "$bits" -gt 8 ] && gray=gray${bits}le
  # Luma from FFmpeg, chroma at mid-grey, raw 4:4:4 (odd sizes need no
  # chroma rounding convention then).
  ffmpeg -v error -f lavfi -i "$src" -frames:v "$frames" -vf "format=$gray,crop=$w:$h:0:0" \
    -f rawvideo -y "$work/$name.org.y"
  ffmpeg -v error -f rawvideo -s "${w}x$h" -pix_fmt "$gray" -i "$work/$name.org.y" \
    -vf "$filter,format=$gray" -f rawvideo -y "$work/$name.rec.y"
  python3 - "$work/$name" "$w" "$h" "$bits" <<'PY'
import sys
base, w, h, bits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
size = w * h * (2 if bits > 8 else 1)
mid = (1 << (bits - 1)).to_bytes(2, "little") if bits > 8 else bytes([128])
for kind in ("org", "rec"):
    y = open("%s.%s.y" % (base, kind), "rb").read()
    with open("%s.%s.yuv" % (base, kind), "wb") as out:
        for i in range(len(y) // size):
            out.write(y[i * size:(i + 1) * size])
            out.write(mid * (2 * w * h))
PY
  for egl in 100 1; do
    opts=vif=debug=true; [ "$egl" = 1 ] && opts=$opts:vif_enhn_gain_limit=1.0
    for mask in 0 255; do
      "$VMAF" -r "$work/$name.org.yuv" -d "$work/$name.rec.yuv" -w "$w" -h "$h" -p 444 -b "$bits" \
        --threads 1 -n -q --cpumask "$mask" --feature "$opts" --json -o "$work/$name.$egl.$mask.json" \
        >/dev/null
    done
    "$work/vif_bench" --444 --gain-limit "$egl" --scores "$work/$name.$egl.ours" "$w" "$h" "$bits" \
      "$work/$name.org.yuv" "$work/$name.rec.yuv" >/dev/null
    result=$(python3 - "$work/$name.$egl" <<'PY'
import json, re, sys
base = sys.argv[1]
def printed(path):
    text = open(path).read()
    frames = json.loads(text)["frames"]
    rows = []
    for f in frames:
        m = f["metrics"]
        suffix = [k for k in m if k.startswith("integer_vif_scale0")][0][len("integer_vif_scale0"):]
        row = []
        for s in range(4):
            for key in ("integer_vif_scale%d", "integer_vif_num_scale%d", "integer_vif_den_scale%d"):
                row.append("%.6f" % m[(key % s) + suffix])
        rows.append(row)
    return rows
ref, cpath = printed(base + ".0.json"), printed(base + ".255.json")
ours = [line.split()[2:] for line in open(base + ".ours")]
differ = sum(1 for a, b in zip(ref, ours) if a != b)
libvmaf_paths = sum(1 for a, b in zip(ref, cpath) if a != b)
print(len(ref), differ, libvmaf_paths)
PY
)
    read -r n d p <<<"$result"
    total=$((total + n)); bad=$((bad + d))
    printf '%-7s %4dx%-4d %2d bits  gain limit %-3s  frames %2d  differing %d  (libvmaf C vs SIMD: %d)\n' \
      "$name" "$w" "$h" "$bits" "$egl" "$n" "$d" "$p"
  done
done
echo "frames compared: $total, differing: $bad"
