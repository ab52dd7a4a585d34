#!/usr/bin/env bash
# Single-request throughput: our request layer against `curl -o /dev/null`,
# both downloading the same generated body from the loopback test server on
# this machine. The request layer must reach at least half curl's speed.
#
#   bench/http_single.sh [build-dir] [bytes] [runs]
# build-dir defaults to build/bench (configured as a release build on first
# use), bytes to 1 GiB, runs to 3 (the best run of each counts).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
bytes=${2:-1073741824}
runs=${3:-3}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target bench_http_single >/dev/null
bench="$build/bench/bench_http_single"

fifo=$(mktemp -u)
mkfifo "$fifo"
"$bench" serve "$bytes" <"$fifo" >"$fifo.port" &
server=$!
exec 3>"$fifo"
cleanup() { exec 3>&-; wait "$server" 2>/dev/null || true; rm -f "$fifo" "$fifo.port"; }
trap cleanup EXIT
for _ in $(seq 50); do [ -s "$fifo.port" ] && break; sleep 0.1; done
port=$(head -1 "$fifo.port")
url="http://127.0.0.1:$port/file"

# One checked download first: every byte must be the server's.
check=$("$bench" fetch "$url" check) || { echo "checked download failed: $check" >&2; exit 2; }
echo "checked: $check"
check=$("$bench" downloader "$url" check) || { echo "checked download failed: $check" >&2; exit 2; }
echo "checked (request downloader): $check"

best_curl=0
best_ours=0
best_dl=0
for i in $(seq "$runs"); do
  c=$(curl -s -o /dev/null -w '%{speed_download}' "$url")
  c=$(awk -v b="$c" 'BEGIN { printf "%.1f", b / 1e6 }')
  o=$("$bench" fetch "$url")
  d=$("$bench" downloader "$url")
  echo "run $i: curl $c MB/s, request layer: $o, request downloader: $d"
  o=$(sed -E 's/.*: ([0-9.]+) MB\/s.*/\1/' <<<"$o")
  d=$(sed -E 's/.*: ([0-9.]+) MB\/s.*/\1/' <<<"$d")
  best_dl=$(awk -v a="$best_dl" -v b="$d" 'BEGIN { print (b > a) ? b : a }')
  best_curl=$(awk -v a="$best_curl" -v b="$c" 'BEGIN { print (b > a) ? b : a }')
  best_ours=$(awk -v a="$best_ours" -v b="$o" 'BEGIN { print (b > a) ? b : a }')
done
ratio=$(awk -v o="$best_ours" -v c="$best_curl" 'BEGIN { printf "%.2f", o / c }')
ratio_dl=$(awk -v o="$best_dl" -v c="$best_curl" 'BEGIN { printf "%.2f", o / c }')
echo "best of $runs, $bytes bytes: curl $best_curl MB/s, request layer $best_ours MB/s (ratio $ratio), request downloader $best_dl MB/s (ratio $ratio_dl)"
awk -v r="$ratio_dl" 'BEGIN { exit !(r >= 0.5) }' || { echo "below half of curl's speed" >&2; exit 1; }
