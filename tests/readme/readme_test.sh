#!/usr/bin/env bash
# Runs every example of the README, as written, from a directory where
# `build` is the build tree: each ```sh block after a line `<!-- example -->`,
# in order (later ones read what earlier ones wrote), under `set -e -o
# pipefail`. Each must end with status 0 and write no `error:` line; where the
# block is followed by `<!-- output -->` and a code block, its standard output
# must be that block byte for byte. FFmpeg is a stand-in that only converts
# Y4M (fake_ffmpeg), so no FFmpeg runs at test time. Also checks that the
# README's first code block holds exactly two commands.
#   readme_test.sh README BUILD_DIR FAKE_FFMPEG
set -euo pipefail
readme=$1
build=$(cd "$2" && pwd)
fake_ffmpeg=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

first=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$readme")
[ "$(printf '%s\n' "$first" | grep -c .)" = 2 ] ||
  fail "the README's first code block holds not two commands:"$'\n'"$first"

# ex_N.sh and, where given, ex_N.out.
awk -v dir="$scratch" '
  /^<!-- example -->$/ { want = "sh"; next }
  /^<!-- output -->$/ { want = "out"; next }
  want != "" && /^```/ && !inside { inside = 1; n += (want == "sh");
    file = dir "/ex_" n "." want; printf "" > file; next }
  inside && /^```$/ { inside = 0; want = ""; close(file); next }
  inside { print > file }
' "$readme"
count=$(find "$scratch" -maxdepth 1 -name 'ex_*.sh' | wc -l)
[ "$count" -ge 7 ] || fail "only $count examples found in $readme"

work=$scratch/work
mkdir -p "$work/bin"
ln -s "$build" "$work/build"
ln -s "$fake_ffmpeg" "$work/bin/ffmpeg"
for ((n = 1; n <= count; n++)); do
  example=$scratch/ex_$n.sh
  status=0
  (cd "$work" && PATH="$work/bin:$PATH" bash -e -o pipefail "$example") \
    >"$scratch/got.out" 2>"$scratch/got.err" || status=$?
  [ "$status" = 0 ] ||
    fail "example $n ended with status $status:"$'\n'"$(cat "$example")"$'\n'"$(cat "$scratch/got.err")"
  ! grep -q '^error:' "$scratch/got.err" ||
    fail "example $n wrote an error:"$'\n'"$(cat "$example")"$'\n'"$(cat "$scratch/got.err")"
  if [ -f "$scratch/ex_$n.out" ]; then
    cmp -s "$scratch/ex_$n.out" "$scratch/got.out" ||
      fail "example $n printed:"$'\n'"$(cat "$scratch/got.out")"$'\n'"not what the README shows:"$'\n'"$(cat "$scratch/ex_$n.out")"
  fi
done
echo "ok: $count examples"
