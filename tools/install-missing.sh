#!/usr/bin/env bash
# Installs, from Debian's archive, only the packages that building (and, with
# "test", testing) needs, and only those that are missing. Safe to run on
# every build. "build" is what the README's first command needs: the
# compiler, CMake and make, and what configuring with the tests (the
# default) asks for: nlohmann-json, GoogleTest and libpng. --dry-run prints
# the missing packages, one a line, and installs nothing. "python" adds what
# the Python module (-DYUVPSNR_PYTHON=ON, pip install .) and its tests need:
# pybind11, the interpreter's headers, numpy, pytest, pip and venv.
#   bash tools/install-missing.sh [build|test|python] [--dry-run]
set -euo pipefail
want=${1:-build}
dry_run=${2:-}
# Where the file probes look (for the install test's empty machine).
root=${YUVPSNR_PROBE_ROOT:-}

missing=()
need() {  # package, then a file or command that shows it is there
  local package=$1 probe=$2
  if [[ $probe == /* ]]; then
    [ -e "$root$probe" ] || missing+=("$package")
  else
    command -v "$probe" >/dev/null || missing+=("$package")
  fi
}

need g++ g++
need cmake cmake
need make make
need nlohmann-json3-dev /usr/include/nlohmann/json.hpp
need libgtest-dev /usr/include/gtest/gtest.h
need libpng-dev /usr/include/png.h
if [ "$want" = test ]; then
  # The BD-rate plot test: xmllint parses the SVG, rsvg-convert renders it
  # and libpng reads the picture back.
  # The README examples' test reads a report with jq.
  need jq jq
  need libxml2-utils xmllint
  need librsvg2-bin rsvg-convert
  # Traces the tool's opens to show that it opens nothing for writing.
  need strace strace
  # The install tests render the man page with groff and with man.
  need groff-base groff
  need man-db man
fi

if [ "$want" = python ]; then
  need pybind11-dev /usr/lib/cmake/pybind11/pybind11Config.cmake
  need python3-dev /usr/bin/python3-config
  need python3-numpy /usr/lib/python3/dist-packages/numpy/__init__.py
  need python3-pytest /usr/lib/python3/dist-packages/pytest/__init__.py
  need python3-pip /usr/lib/python3/dist-packages/pip/__init__.py
  need python3-venv /usr/share/doc/python3-venv
fi

if [ "$dry_run" = --dry-run ]; then
  [ ${#missing[@]} -eq 0 ] || printf '%s\n' "${missing[@]}"
  exit 0
fi
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
