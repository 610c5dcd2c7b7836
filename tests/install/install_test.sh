#!/usr/bin/env bash
# What a user gets from `cmake --install` and from the .deb, checked the way a
# user meets it: the installed tool, `man`, bash completion.
#   install_test.sh tool|man|completion BUILD_DIR VERSION SAMPLE_DIR
#   install_test.sh deb BUILD_DIR VERSION SAMPLE_DIR
# tool, man and completion install into a temporary prefix; deb runs cpack
# into a temporary directory and unpacks the package there.
set -euo pipefail

mode=$1 version=$3
build=$(cd "$2" && pwd) samples=$(cd "$4" && pwd)
# The cmake and cpack that configured the build, when ctest runs this.
cmake=${YUVPSNR_CMAKE:-cmake} cpack=${YUVPSNR_CPACK:-cpack}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The files every install holds, relative to the prefix.
installed_files=(
  bin/yuvpsnr
  share/bash-completion/completions/yuvpsnr
  share/doc/yuvpsnr/LICENSE
  share/doc/yuvpsnr/README.md
  share/man/man1/yuvpsnr.1.gz
)

install_into() {  # prefix
  env -u DESTDIR "$cmake" --install "$build" --prefix "$1" >"$scratch/install.log" ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"
  local file
  for file in "${installed_files[@]}"; do
    [ -s "$1/$file" ] || fail "cmake --install left no $file under the prefix"
  done
  [ -x "$1/bin/yuvpsnr" ] || fail "the installed bin/yuvpsnr is not executable"
}

# Every long option that the tool's own --help lists.
help_options() {  # tool
  "$1" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u
}

# The tool found on PATH, as a user runs it, gives the same bytes and status as
# the tool in the build tree.
check_runs_like_build() {  # bin_dir
  local found
  found=$(PATH="$1:/usr/bin:/bin" command -v yuvpsnr) || fail "yuvpsnr is not on PATH from $1"
  [ "$found" = "$1/yuvpsnr" ] || fail "PATH finds $found, not $1/yuvpsnr"
  local got
  got=$(PATH="$1:/usr/bin:/bin" yuvpsnr --version) || fail "yuvpsnr --version failed"
  [ "$got" = "yuvpsnr $version" ] || fail "yuvpsnr --version printed '$got', not 'yuvpsnr $version'"
  local -a runs=(
    "176 144 $samples/qcif_org.yuv $samples/qcif_rec.yuv"
    "--size 176x144 --label QP32 $samples/qcif_org.yuv $samples/qcif_rec.yuv"
    "176 144 $samples/qcif_org.yuv"
  )
  local args status_built status_installed
  for args in "${runs[@]}"; do
    # $args is split into words on purpose.
    status_built=0
    "$build/yuvpsnr" $args >"$scratch/built.out" 2>"$scratch/built.err" || status_built=$?
    status_installed=0
    (cd "$scratch" && PATH="$1:/usr/bin:/bin" yuvpsnr $args >installed.out 2>installed.err) ||
      status_installed=$?
    [ "$status_built" = "$status_installed" ] ||
      fail "yuvpsnr $args: status $status_installed installed, $status_built built"
    cmp -s "$scratch/built.out" "$scratch/installed.out" ||
      fail "yuvpsnr $args: standard output differs from the built tool's"
    # The classic usage text names argv[0], which is the path as started.
    sed "s|$build/yuvpsnr|yuvpsnr|" "$scratch/built.err" >"$scratch/built.err.named"
    cmp -s "$scratch/built.err.named" "$scratch/installed.err" ||
      fail "yuvpsnr $args: standard error differs from the built tool's"
  done
  [ -s "$scratch/built.out" ] || [ -s "$scratch/built.err" ] || fail "the runs printed nothing"
}

check_tool() {
  local prefix=$scratch/prefix
  install_into "$prefix"
  check_runs_like_build "$prefix/bin"
}

# Compressed as Debian policy asks (gzip -9n): best compression, and no file
# name or time stamp in the header, so the bytes are the same every build.
check_packed_page() {  # file.gz
  gzip -t "$1" || fail "$1 is not a gzip file"
  local header
  header=$(od -An -tx1 -N10 "$1" | tr -d ' \n')
  [ "${header:0:6}" = 1f8b08 ] || fail "$1 is not deflate-compressed: $header"
  [ "${header:6:2}" = 00 ] || fail "$1 carries a file name or other flags (gzip -n): $header"
  [ "${header:8:8}" = 00000000 ] || fail "$1 carries a time stamp (gzip -n): $header"
  [ "${header:16:2}" = 02 ] || fail "$1 is not compressed with -9: $header"
}

check_man() {
  local prefix=$scratch/prefix page
  install_into "$prefix"
  local packed=$prefix/share/man/man1/yuvpsnr.1.gz
  check_packed_page "$packed"
  page=$scratch/yuvpsnr.1
  gzip -dc "$packed" >"$page"
  # groff's own warnings, all of them, for the page as man formats it and as
  # PostScript; nothing may be written.
  local device
  for device in utf8 ps; do
    groff -ww -z -man -T"$device" "$page" >"$scratch/groff.out" 2>&1 ||
      fail "groff -ww -z -man -T$device failed: $(cat "$scratch/groff.out")"
    [ ! -s "$scratch/groff.out" ] ||
      fail "groff -ww -T$device warns about the man page:"$'\n'"$(cat "$scratch/groff.out")"
  done
  grep -q "^\.TH YUVPSNR 1 .*\"yuvpsnr $version\"" "$page" ||
    fail "the installed man page's .TH line does not carry version $version"

  if command -v man >/dev/null; then
    # man finds the page under the prefix by name, and renders it cleanly.
    local where
    where=$(MANPATH="$prefix/share/man" man -w yuvpsnr) || fail "man -w yuvpsnr finds no page"
    [ "$where" = "$packed" ] || fail "man -w yuvpsnr found $where, not $packed"
    LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_FORMATTING= man --warnings -l "$packed" \
      >"$scratch/man.txt" 2>"$scratch/man.err" || fail "man -l failed: $(cat "$scratch/man.err")"
    [ ! -s "$scratch/man.err" ] || fail "man -l warns:"$'\n'"$(cat "$scratch/man.err")"
  else
    echo "man is not installed (Debian: man-db): checking the groff rendering only"
    groff -man -Tutf8 "$page" >"$scratch/man.txt" 2>/dev/null
  fi
  # Plain text: no overstriking, no escape sequences.
  sed -e 's/.\x08//g' -e 's/\x1b\[[0-9;]*m//g' "$scratch/man.txt" >"$scratch/man.plain"
  local section
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "CLASSIC COMMAND LINE" OUTPUT \
    "EXIT STATUS" DIAGNOSTICS EXAMPLES; do
    grep -qx "$section" "$scratch/man.plain" || fail "the man page has no $section section"
  done
  # Every option the tool's --help lists has its own entry in OPTIONS.
  local options option
  options=$(help_options "$prefix/bin/yuvpsnr")
  [ -n "$options" ] || fail "yuvpsnr --help lists no option"
  sed -n '/^OPTIONS$/,/^INPUTS$/p' "$scratch/man.plain" >"$scratch/man.options"
  for option in $options; do
    grep -Eq "^ {7}$option( |$)" "$scratch/man.options" ||
      fail "the man page's OPTIONS has no entry for $option, which --help lists"
  done
  # The SYNOPSIS shows both command lines.
  grep -q "yuvpsnr --OPTION" "$scratch/man.plain" || fail "no long-option line in the SYNOPSIS"
  grep -q "yuvpsnr w h org rec \[t \[skip \[strm fps \[strg\]\]\]\] \[-r\]" "$scratch/man.plain" ||
    fail "no classic line in the SYNOPSIS"
}

# Runs the installed completion in a plain bash (no bash-completion package,
# no startup files) for the words given, and prints one reply a line.
complete_words() {  # completion_file cwd word...
  local file=$1 cwd=$2
  shift 2
  (cd "$cwd" && bash --norc --noprofile -c '
    source "$1" || exit 1
    shift
    registered=$(complete -p yuvpsnr) || { echo "no completion for yuvpsnr" >&2; exit 1; }
    function=${registered#*-F }
    function=${function%% *}
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    "$function" yuvpsnr "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"
  ' completion "$file" "$@")
}

expect_completion() {  # expected words (one a line), then the words typed
  local expected=$1 got
  shift
  got=$(complete_words "$completion" "$cwd" "$@" | sort) || fail "completing '$*' failed"
  expected=$(printf '%s\n' "$expected" | sed '/^$/d' | sort)
  [ "$got" = "$expected" ] ||
    fail "completing '$*' gave:"$'\n'"$got"$'\n'"expected:"$'\n'"$expected"
}

check_completion() {
  local prefix=$scratch/prefix tool
  install_into "$prefix"
  completion=$prefix/share/bash-completion/completions/yuvpsnr
  tool=$prefix/bin/yuvpsnr
  cwd=$scratch/files
  mkdir -p "$cwd/clips"
  touch "$cwd/org.y4m" "$cwd/rec one.y4m" "$cwd/rec two.y4m"

  expect_completion "--pix-fmt" yuvpsnr --pi
  # The pixel formats are exactly those that the tool's refusal of an unknown
  # one lists.
  local formats
  formats=$("$tool" --pix-fmt none a b 2>&1 || true)
  formats=$(printf '%s\n' "$formats" | sed -n "s/.* is not one of //p" | tr -d ' ' | tr , '\n')
  [ "$(printf '%s\n' "$formats" | wc -l)" -ge 16 ] || fail "the tool lists no pixel formats"
  expect_completion "$formats" yuvpsnr --pix-fmt ""
  expect_completion "$(printf '%s\n' "$formats" | grep '^yuv422p')" yuvpsnr --size 8x8 --pix-fmt yuv422
  expect_completion "yuv444p10le" yuvpsnr --pix-fmt = yuv444p10
  expect_completion "--pix-fmt=gray10le" yuvpsnr --pix-fmt=gray10
  expect_completion $'max\nscaled' yuvpsnr --peak ""
  expect_completion "scaled" yuvpsnr --peak = s
  expect_completion $'pchip\ncubic' yuvpsnr --bd-rate --bd-method ""
  # Numbers: nothing to offer; file names elsewhere, blanks kept.
  expect_completion "" yuvpsnr --size ""
  expect_completion "" yuvpsnr --frames 1
  expect_completion $'rec one.y4m\nrec two.y4m' yuvpsnr --stream rec
  expect_completion $'clips\norg.y4m\nrec one.y4m\nrec two.y4m' yuvpsnr --ssim ""
  expect_completion "org.y4m" yuvpsnr --json o
  expect_completion $'rec one.y4m\nrec two.y4m' yuvpsnr --size 8x8 org.y4m r
  expect_completion "" yuvpsnr -- --pi
  # The classic line: file names, and -r.
  expect_completion "org.y4m" yuvpsnr 176 144 or
  expect_completion "-r" yuvpsnr 176 144 org.y4m org.y4m -

  # A first argument that is not a number chooses the long-option line.
  expect_completion "--quiet" yuvpsnr org.y4m --qu
  expect_completion "-r" yuvpsnr +176 144 org.y4m org.y4m -
  # After --bd-rate, the BD-rate line's options alone.
  expect_completion "" yuvpsnr --bd-rate --si
  expect_completion "" yuvpsnr --bd-rate a.txt --ss
  expect_completion $'--bd-method\n--bd-metric' yuvpsnr --bd-rate --bd-m
  expect_completion $'--plot\n--plot-metric' yuvpsnr --bd-rate a.txt --pl
  expect_completion "--plot-frames" yuvpsnr --size 8x8 --pl

  # Every option the tool's --help lists is offered, on one line or the other.
  local offered option
  offered=$(complete_words "$completion" "$cwd" yuvpsnr --
            complete_words "$completion" "$cwd" yuvpsnr --bd-rate --)
  for option in $(help_options "$tool"); do
    printf '%s\n' "$offered" | grep -qx -- "$option" ||
      fail "completion does not offer $option, which --help lists"
  done
}

check_deb() {
  local packages=$scratch/packages root=$scratch/root deb
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$packages" >"$scratch/cpack.log" 2>&1 ||
    fail "cpack -G DEB failed:"$'\n'"$(cat "$scratch/cpack.log")"
  deb=$(find "$packages" -maxdepth 1 -name '*.deb')
  [ "$(printf '%s\n' "$deb" | grep -c .)" = 1 ] || fail "cpack made not exactly one .deb: $deb"
  [ "$(basename "$deb")" = "yuvpsnr_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "the package is called $(basename "$deb")"
  local field
  [ "$(dpkg-deb -f "$deb" Package)" = yuvpsnr ] || fail "Package is not yuvpsnr"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
  [ "$(dpkg-deb -f "$deb" Section)" = video ] || fail "Section is not video"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is not this machine's"
  for field in Maintainer Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
  done
  # A maintainer with an address, and a description of what the tool does.
  dpkg-deb -f "$deb" Maintainer | grep -Eqx '[^<>]+ <[^<>@ ]+@[^<>@ ]+>' ||
    fail "Maintainer is not 'Name <address>': $(dpkg-deb -f "$deb" Maintainer)"
  local description
  description=$(dpkg-deb -f "$deb" Description)
  for field in PSNR SSIM VMAF BD-rate Y4M JSON; do
    printf '%s\n' "$description" | grep -q -- "$field" ||
      fail "the package's description does not mention $field"
  done
  [ "$(printf '%s\n' "$description" | wc -l)" -ge 4 ] ||
    fail "the package's description has no long part"
  # The executable is static: it needs no package.
  [ -z "$(dpkg-deb -f "$deb" Depends)" ] ||
    fail "a static executable should depend on nothing: Depends: $(dpkg-deb -f "$deb" Depends)"
  # The same files as cmake --install, under /usr.
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort >"$scratch/deb.files"
  printf './usr/%s\n' "${installed_files[@]}" | sort >"$scratch/expected.files"
  diff "$scratch/expected.files" "$scratch/deb.files" >"$scratch/files.diff" ||
    fail "the package's files differ from the install's:"$'\n'"$(cat "$scratch/files.diff")"
  dpkg-deb -c "$deb" | awk '{print $2}' | grep -qv '^root/root$' &&
    fail "files in the package are not owned by root"
  dpkg-deb -x "$deb" "$root"
  check_packed_page "$root/usr/share/man/man1/yuvpsnr.1.gz"
  check_runs_like_build "$root/usr/bin"

  # The maintainer is chosen when configuring.
  local source
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  "$cmake" -S "$source" -B "$scratch/configured" -DYUVPSNR_BUILD_TESTS=OFF \
    "-DYUVPSNR_MAINTAINER=Ann Example <ann@example.org>" >"$scratch/configure.log" 2>&1 ||
    fail "configuring with -DYUVPSNR_MAINTAINER failed: $(cat "$scratch/configure.log")"
  grep -q 'set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Ann Example <ann@example.org>")' \
    "$scratch/configured/CPackConfig.cmake" ||
    fail "-DYUVPSNR_MAINTAINER does not reach the package's Maintainer field"
}

# install-missing.sh names what each command needs: on a machine with none
# of it (no probe found under an empty root, nothing on PATH), the first
# README command's packages, GoogleTest among them, as it builds the tests.
check_missing() {
  local source list
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  mkdir -p "$scratch/empty-root" "$scratch/empty-bin"
  list=$(YUVPSNR_PROBE_ROOT="$scratch/empty-root" PATH="$scratch/empty-bin" \
    /bin/bash "$source/tools/install-missing.sh" build --dry-run) ||
    fail "install-missing.sh build --dry-run failed"
  [ "$list" = $'g++\ncmake\nmake\nnlohmann-json3-dev\nlibgtest-dev\nlibpng-dev' ] ||
    fail "install-missing.sh build would install:"$'\n'"$list"
  list=$(YUVPSNR_PROBE_ROOT="$scratch/empty-root" PATH="$scratch/empty-bin" \
    /bin/bash "$source/tools/install-missing.sh" test --dry-run) ||
    fail "install-missing.sh test --dry-run failed"
  local package
  for package in libgtest-dev libxml2-utils librsvg2-bin strace groff-base man-db; do
    printf '%s\n' "$list" | grep -qx -- "$package" ||
      fail "install-missing.sh test would not install $package"
  done
  # On this machine, which built the tests, nothing the build needs is missing.
  list=$(/bin/bash "$source/tools/install-missing.sh" build --dry-run) ||
    fail "install-missing.sh build --dry-run failed here"
  [ -z "$list" ] || fail "install-missing.sh build finds missing here:"$'\n'"$list"
}

case $mode in
  tool) check_tool ;;
  man) check_man ;;
  completion) check_completion ;;
  deb) check_deb ;;
  missing) check_missing ;;
  *) fail "unknown mode $mode" ;;
esac
echo "ok: $mode"
