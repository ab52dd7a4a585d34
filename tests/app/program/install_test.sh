#!/bin/sh
# install_test.sh <cmake> <build folder> <layout test>
# Installs the build into a new temporary prefix, checks that it holds
# exactly the program's files, that the desktop entry is valid, and runs the
# layout test from the prefix's bin/, beside the installed program.
set -eu
cmake=$1
build=$2
layout_test=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/clipvane-prefix.XXXXXX")
trap 'rm -rf "$prefix"' EXIT INT TERM

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

expected=$(mktemp "${TMPDIR:-/tmp}/clipvane-expected.XXXXXX")
installed=$(mktemp "${TMPDIR:-/tmp}/clipvane-installed.XXXXXX")
trap 'rm -rf "$prefix" "$expected" "$installed"' EXIT INT TERM
{
  echo bin/clipvane
  echo share/applications/clipvane.desktop
  for lang in de_DE es_ES fr_FR it_IT pt_BR ru_RU sv_SE; do
    echo "share/clipvane/ClipvaneRes_$lang.mo"
  done
  echo share/clipvane/Sounds/complete.wav
  echo share/clipvane/Sounds/error.wav
  for size in 16 22 24 32 48 64 128 256; do
    echo "share/icons/hicolor/${size}x${size}/apps/clipvane.png"
  done
  echo share/icons/hicolor/scalable/apps/clipvane.svg
} | LC_ALL=C sort >"$expected"
(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$installed"
if ! diff -u "$expected" "$installed"; then
  echo "FAIL: the installed files differ from the expected ones (- expected, + installed)"
  exit 1
fi
if [ ! -x "$prefix/bin/clipvane" ]; then
  echo "FAIL: bin/clipvane is not executable"
  exit 1
fi

desktop-file-validate "$prefix/share/applications/clipvane.desktop"

cp "$layout_test" "$prefix/bin/"
"$prefix/bin/$(basename "$layout_test")"
echo "PASS: the installed prefix holds the program's files and finds them"
