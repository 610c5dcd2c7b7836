#!/usr/bin/env bash
# Integer ADM: yuvpsnr's measure against libvmaf's vmaf tool, side by side,
# one thread each, on a 1080p 8-bit 4:2:0 pair of 120 frames (made here with
# FFmpeg: testsrc2, and a blurred, noisy copy).
#
#   VMAF=/path/to/vmaf [BUILD=/tmp/b-adm] [RUNS=3] bench/adm_vs_libvmaf.sh
#
# BUILD is a configured and built tree of this project (its static
# libraries); the script builds bench/adm_frames.cpp against them. Each side
# runs RUNS times; the least CPU time (user + system) counts. Cases:
#   adm      libvmaf's --feature adm, against one variant (gain limit 100)
#   adm+neg  libvmaf's adm twice (default and adm_enhn_gain_limit=1.0, as
#            vmaf_v0.6.1 and vmaf_v0.6.1neg need), against both variants
#            in one measure
#   4 recs   both variants of four reconstructions of the one original in
#            one run (the original prepared once per frame), against four
#            runs of libvmaf's adm+neg
# Both read the same raw files; the per-frame figures are compared too.
set -euo pipefail

: "${VMAF:?set VMAF to the vmaf tool}"
BUILD=${BUILD:-/tmp/b-adm}
RUNS=${RUNS:-3}
SRC=$(cd "$(dirname "$0")/.." && pwd)
WORK=${WORK:-/tmp/adm_bench}
mkdir -p "$WORK"

ORG=$WORK/org_1080p.yuv
REC=$WORK/rec_1080p.yuv
if [[ ! -s $ORG || ! -s $REC ]]; then
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 120 \
    -pix_fmt yuv420p -f rawvideo "$ORG"
  ffmpeg -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i "$ORG" \
    -vf "gblur=sigma=1.0,noise=alls=6:allf=t" -pix_fmt yuv420p -f rawvideo "$REC"
fi
# Three more reconstructions for the shared-original case.
RECS=("$REC")
for k in 2 3 4; do
  r=$WORK/rec${k}_1080p.yuv
  if [[ ! -s $r ]]; then
    ffmpeg -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i "$ORG" \
      -vf "gblur=sigma=0.$((k + 3)),unsharp=5:5:0.$k,noise=alls=$((2 * k)):allf=t" \
      -pix_fmt yuv420p -f rawvideo "$r"
  fi
  RECS+=("$r")
done

FRAMES=$WORK/adm_frames
g++ -O2 -std=c++17 -ffp-contract=off -I"$SRC/src" "$SRC/bench/adm_frames.cpp" \
  "$BUILD/libyuvpsnr_measure.a" "$BUILD/libyuvpsnr_base.a" -o "$FRAMES"

# Least user+system seconds of RUNS runs of the command.
cpu_time() {
  local best="" t
  for ((r = 0; r < RUNS; ++r)); do
    /usr/bin/time -o "$WORK/time.txt" -f "%U %S" "$@" >"$WORK/out.txt" 2>"$WORK/err.txt" ||
      { cat "$WORK/err.txt" >&2; exit 1; }
    t=$(awk '{printf "%.3f", $1 + $2}' "$WORK/time.txt")
    if [[ -z $best ]] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

VMAF_RUN=("$VMAF" -r "$ORG" -d "$REC" -w 1920 -h 1080 -p 420 -b 8 --no_prediction --threads 1
          -q --json -o "$WORK/vmaf.json")

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p') ($(nproc) CPUs; one thread each)"
echo "pair: 1920x1080 8-bit 4:2:0, 120 frames; least CPU time of $RUNS runs"
for case in adm adm+neg; do
  if [[ $case == adm ]]; then
    theirs=$(cpu_time "${VMAF_RUN[@]}" --feature adm)
    ours=$(cpu_time "$FRAMES" --variants 1 1920x1080 8 420 "$ORG" "$REC")
  else
    theirs=$(cpu_time "${VMAF_RUN[@]}" --feature adm --feature adm=adm_enhn_gain_limit=1.0)
    ours=$(cpu_time "$FRAMES" --variants 2 1920x1080 8 420 "$ORG" "$REC")
    neg_theirs=$theirs
    neg_ours=$ours
  fi
  ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN{printf "%.3f", a / b}')
  printf '%-8s libvmaf %7.3f s   yuvpsnr %7.3f s   ratio %s\n' "$case" "$theirs" "$ours" "$ratio"
done
cp "$WORK/out.txt" "$WORK/out_one.txt"
four=$(cpu_time "$FRAMES" --variants 2 1920x1080 8 420 "$ORG" "${RECS[@]}")
awk -v a="$four" -v one="$neg_ours" -v b="$neg_theirs" 'BEGIN{
  printf "4 recs   libvmaf %7.3f s   yuvpsnr %7.3f s   ratio %.3f (%.2fx one rec)\n",
         4 * b, a, a / (4 * b), a / one}'
cp "$WORK/out_one.txt" "$WORK/out.txt"

# The figures of the adm+neg runs (both variants) against libvmaf's, at the
# six decimals it prints.
python3 - "$WORK/vmaf.json" "$WORK/out.txt" <<'EOF'
import json, sys
frames = json.load(open(sys.argv[1]), parse_float=str)["frames"]
ours = {}
for line in open(sys.argv[2]):
    f = line.split()
    ours[(int(f[0]), float(f[1]))] = [float(x) for x in f[2:7]]
names = ["integer_adm2", "integer_adm_scale0", "integer_adm_scale1", "integer_adm_scale2",
         "integer_adm_scale3"]
same = differ = 0
for i, frame in enumerate(frames):
    for key, text in frame["metrics"].items():
        egl = 1.0 if key.endswith("_egl_1") else 100.0
        base = key[:-len("_egl_1")] if egl == 1.0 else key
        if base not in names:
            continue
        decimals = len(text.split(".")[1])
        got = "%.*f" % (decimals, ours[(i, egl)][names.index(base)])
        if got == text:
            same += 1
        else:
            differ += 1
            print("differs: frame %d %s libvmaf %s yuvpsnr %s" % (i, key, text, got))
print("figures: %d equal to libvmaf's printed digits, %d differ" % (same, differ))
EOF
