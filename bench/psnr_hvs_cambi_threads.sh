#!/usr/bin/env bash
# PSNR-HVS and CAMBI over thread counts, side by side on one pair: for each
# metric and each --threads N, the best of REPEAT runs (default 3) in wall
# time with its CPU time (user + system), the ratio of both to one thread,
# and whether the JSON report is the one-thread run's byte for byte. The
# load average is printed before each metric: the figures are the
# machine's share left over.
#   bash bench/psnr_hvs_cambi_threads.sh TOOL ORG REC WxH [FRAMES] [THREADS...]
# FRAMES: all by default; THREADS: 1 2 4 8 and the usable CPUs by default.
set -euo pipefail
tool=$1 org=$2 rec=$3 size=$4
frames=${5:-}
shift $(($# < 5 ? $# : 5))
threads=("$@")
if [ ${#threads[@]} -eq 0 ]; then
  threads=(1 2 4 8 "$(nproc)")
fi
repeat=${REPEAT:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit=()
[ -n "$frames" ] && limit=(--frames "$frames")

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
for metric in psnr-hvs cambi; do
  echo "== $metric ($(uptime | sed 's/.*load average/load average/'))"
  printf '%8s %9s %9s %7s %7s %s\n' threads wall_s cpu_s wall_x cpu_x report
  base_wall="" base_cpu=""
  for n in "${threads[@]}"; do
    best_wall="" best_cpu=""
    for ((k = 0; k < repeat; ++k)); do
      /usr/bin/time -f '%e %U %S' -o "$work/time" "$tool" --size "$size" --metrics "$metric" \
        "${limit[@]}" --quiet --threads "$n" --json "$work/$n.json" "$org" "$rec" >/dev/null 2>&1
      read -r wall user sys <"$work/time"
      cpu=$(echo "$user + $sys" | bc)
      if [ -z "$best_wall" ] || [ "$(echo "$wall < $best_wall" | bc)" = 1 ]; then
        best_wall=$wall best_cpu=$cpu
      fi
    done
    [ -z "$base_wall" ] && base_wall=$best_wall base_cpu=$best_cpu
    same=same
    cmp -s "$work/$n.json" "$work/${threads[0]}.json" || same=DIFFERS
    printf '%8s %9s %9s %7.2f %7.2f %s\n' "$n" "$best_wall" "$best_cpu" \
      "$(echo "$best_wall / $base_wall" | bc -l)" "$(echo "$best_cpu / $base_cpu" | bc -l)" "$same"
  done
done
