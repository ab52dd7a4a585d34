#!/bin/sh
# run_in_fresh_home.sh <parent folder> <test> [args...]
# Runs a test with HOME, the XDG folders and TMPDIR in a new private folder,
# removed afterwards, so every run starts without settings or history.
set -eu
parent=$1; shift
mkdir -p "$parent"
home=$(mktemp -d "$parent/home.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/.config" "$home/.local" "$home/.cache" "$home/run" "$home/tmp"
mkdir -m 700 "$home/.local/share"
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp \
  "$@"
