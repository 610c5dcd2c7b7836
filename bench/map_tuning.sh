#!/usr/bin/env bash
# Builds the tool with several mapping windows and madvise advice and times
# each against `cat` (bench/map_tuning.py), on the pairs as a decoder wrote
# them and after they were evicted and read back. The chosen defaults in
# CMakeLists.txt come from this.
#   bash bench/map_tuning.sh [rounds]   (default 11)
# Evicting and re-reading changes the pairs' page cache; read_paths.sh
# writes its pairs anew.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-11}
data=bench/data/read_paths
bash bench/make_pairs.sh "$data" --fresh

variants=()
build() {  # name window_mib advice
  local dir=build-tune/$1
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DYUVPSNR_BUILD_TESTS=OFF \
    -DYUVPSNR_BUILD_BENCH=ON -DYUVPSNR_MAP_WINDOW_MIB="$2" -DYUVPSNR_MAP_ADVICE="$3" >/dev/null
  cmake --build "$dir" -j >/dev/null
  variants+=("$1=$dir/yuvpsnr")
}
build "2 MiB" 2 ""
build "8 MiB" 8 ""
build "16 MiB" 16 ""
build "32 MiB" 32 ""
build "16 MiB HUGEPAGE" 16 MADV_HUGEPAGE
build "16 MiB SEQUENTIAL" 16 MADV_SEQUENTIAL
build "16 MiB WILLNEED" 16 MADV_WILLNEED
build "16 MiB POPULATE_READ" 16 MADV_POPULATE_READ

date -u +"%Y-%m-%d %H:%M UTC"
python3 bench/map_tuning.py "$rounds" "$data" "build-tune/16 MiB/bench/spawn_rusage" \
  "build-tune/16 MiB/bench/folio_probe" "${variants[@]}"
