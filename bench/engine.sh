#!/usr/bin/env bash
# The download engine against other downloaders. A local nginx on 127.0.0.1
# serves a generated file; our engine (engine_fetch, 12 sections), aria2c
# (-x12 -s12), axel (-n 12) and a single curl download it, each several times,
# interleaved so that every tool sees the same machine. Every output's SHA-256
# must equal the file's. Prints each tool's median throughput, median CPU time
# and peak memory (from /usr/bin/time -v), then as its last line:
#   engine/aria2c throughput ratio: R; engine peak RSS: M MiB; outputs identical: yes|no
#
#   bench/engine.sh [--rate-limit] [--no-probe] [--sections N] [--runs R] [--build DIR] [SIZE]
#
# SIZE: bytes of the file (suffixes K, M, G as powers of 1024), 1G by default.
# --rate-limit: nginx sends at most 20 MB/s per connection, where splitting
#   must pay off. --no-probe: our engine starts before it knows the size and
#   splits as it prepares, as the window's immediate download does.
#   --sections N: our engine's section count (the other tools keep their 12
#   connections). --runs R: runs per tool, 3 by default.
# The script starts and stops its own nginx on a free port in a temporary
# folder and leaves nothing behind. It exits non-zero when a download failed
# or an output differs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
size=1G
sections=12
runs=3
rate_limit=0
no_probe=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rate-limit) rate_limit=1 ;;
    --no-probe) no_probe=(--no-probe) ;;
    --sections) sections=$2; shift ;;
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) size=$1 ;;
  esac
  shift
done
bytes=$(numfmt --from=iec "$size")

for tool in nginx aria2c axel curl /usr/bin/time sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (run scripts/install-deps)" >&2; exit 2; }
done

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target engine_fetch >/dev/null
engine="$build/bench/engine_fetch"

work=$(mktemp -d)
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
# nginx's workers run as an unprivileged user and must read the file.
chmod 755 "$work"
mkdir -p "$work/www" "$work/out" "$work/nginx/logs" "$work/nginx/tmp"
echo "generating $bytes bytes ..."
head -c "$bytes" /dev/urandom >"$work/www/file.bin"
chmod 644 "$work/www/file.bin"
expected=$(sha256sum "$work/www/file.bin" | cut -d' ' -f1)

limit=""
[ "$rate_limit" = 1 ] && limit="limit_rate 20000000;"

start_nginx() {
  local port=$1
  cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location / { $limit }
  }
}
EOF
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>>"$work/nginx/logs/start.log" &
  nginx_pid=$!
  for _ in $(seq 100); do
    if ! kill -0 "$nginx_pid" 2>/dev/null; then
      wait "$nginx_pid" 2>/dev/null || true
      nginx_pid=
      return 1
    fi
    curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$port/file.bin" && return 0
    sleep 0.1
  done
  return 1
}

port=
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 40000))
  if start_nginx "$candidate"; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "nginx did not start" >&2; cat "$work/nginx/logs/"*.log >&2 || true; exit 2; }
url="http://127.0.0.1:$port/file.bin"
echo "nginx on port $port$([ "$rate_limit" = 1 ] && echo ", 20 MB/s per connection")"

tools=(engine aria2c axel curl)
declare -A speeds cpus rss
identical=yes
failed=0

run_tool() {
  local tool=$1 out="$work/out/file.bin" timing="$work/time.txt"
  rm -f "$out" "$out".st "$out".aria2
  local cmd
  case "$tool" in
    engine) cmd=("$engine" "${no_probe[@]}" "$url" "$out" "$sections") ;;
    aria2c) cmd=(aria2c -q -x12 -s12 --file-allocation=falloc --allow-overwrite=true --auto-file-renaming=false
                 -d "$work/out" -o file.bin "$url") ;;
    axel) cmd=(axel -q -n 12 -o "$out" "$url") ;;
    curl) cmd=(curl -s -f -o "$out" "$url") ;;
  esac
  if ! /usr/bin/time -v -o "$timing" "${cmd[@]}" >"$work/tool.log" 2>&1; then
    echo "  $tool failed:" >&2
    sed 's/^/    /' "$work/tool.log" >&2
    failed=1
    identical=no
    return
  fi
  local sum
  sum=$(sha256sum "$out" | cut -d' ' -f1)
  [ "$sum" = "$expected" ] || { identical=no; echo "  $tool: output differs" >&2; }
  local wall user sys maxkb
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$timing")
  user=$(awk -F': ' '/User time/ { print $2 }' "$timing")
  sys=$(awk -F': ' '/System time/ { print $2 }' "$timing")
  maxkb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$timing")
  local mbs cpu mib
  mbs=$(awk -v b="$bytes" -v w="$wall" 'BEGIN { printf "%.1f", (w > 0 ? b / w / 1e6 : 0) }')
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  mib=$(awk -v k="$maxkb" 'BEGIN { printf "%.1f", k / 1024 }')
  printf '  %-7s %9s MB/s  cpu %6s s  peak RSS %7s MiB\n' "$tool" "$mbs" "$cpu" "$mib"
  speeds[$tool]+="$mbs "
  cpus[$tool]+="$cpu "
  rss[$tool]+="$mib "
  rm -f "$out"
}

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | tail -1; }

echo "$runs runs of $bytes bytes; our engine with $sections sections$([ ${#no_probe[@]} -gt 0 ] && echo ", starting without the size")"
for i in $(seq "$runs"); do
  echo "run $i:"
  for tool in "${tools[@]}"; do
    run_tool "$tool"
  done
done

echo "medians of $runs runs:"
for tool in "${tools[@]}"; do
  printf '  %-7s %9s MB/s  cpu %6s s  peak RSS %7s MiB\n' "$tool" \
    "$(median "${speeds[$tool]:-}")" "$(median "${cpus[$tool]:-}")" "$(maximum "${rss[$tool]:-0}")"
done
ratio=$(awk -v e="$(median "${speeds[engine]:-}")" -v a="$(median "${speeds[aria2c]:-}")" \
  'BEGIN { printf "%.2f", (a > 0 ? e / a : 0) }')
peak=$(awk -v m="$(maximum "${rss[engine]:-0}")" 'BEGIN { printf "%.0f", m }')
echo "engine/aria2c throughput ratio: $ratio; engine peak RSS: $peak MiB; outputs identical: $identical"
[ "$failed" = 0 ] && [ "$identical" = yes ]
