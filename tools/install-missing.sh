#!/usr/bin/env bash
# Installs, from Debian's archive, only the packages that building (and, with
# "test", testing) needs beyond g++, CMake, GoogleTest and Google Benchmark,
# and only those that are missing. Safe to run on every build.
#   bash tools/install-missing.sh [build|test]
set -euo pipefail
want=${1:-build}

missing=()
need() {  # package, then a file or command that shows it is there
  local package=$1 probe=$2
  if [[ $probe == /* ]]; then
    [ -e "$probe" ] || missing+=("$package")
  else
    command -v "$probe" >/dev/null || missing+=("$package")
  fi
}

need nlohmann-json3-dev /usr/include/nlohmann/json.hpp
if [ "$want" = test ]; then
  need libgtest-dev /usr/include/gtest/gtest.h
  # The BD-rate plot test: xmllint parses the SVG, rsvg-convert renders it
  # and libpng reads the picture back.
  need libxml2-utils xmllint
  need librsvg2-bin rsvg-convert
  need libpng-dev /usr/include/png.h
  # Traces the tool's opens to show that it opens nothing for writing.
  need strace strace
  # The install tests render the man page with groff and with man.
  need groff-base groff
  need man-db man
fi

[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
