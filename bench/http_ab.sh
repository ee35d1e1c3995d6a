#!/usr/bin/env bash
# The plug-in's web server (vst_probe serve) against Debian's nginx-light
# serving the same bytes from files, by `ab -c 10`: a built-in image and a
# 4 KB page (20,000 requests), objects.js (1,000: built for each request),
# three alternating rounds; the best replies/s of each and its p99 (ms).  By hand, not in CI:
#   bench/http_ab.sh [BUILD]      (BUILD defaults to build/release)
# Needs apache2-utils and nginx-light (./do deps: the web check packages).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
probe=$build/tests/hosts/vst/vst_probe
plugin=$build/hosts/vst/vst_brevant_64.so
for tool in ab nginx "$probe"; do
    command -v "$tool" >/dev/null || { echo "http_ab: $tool is missing" >&2; exit 1; }
done
[ -f "$plugin" ] || { echo "http_ab: $plugin is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/brevant-http-ab-XXXXXX)
ours=18680 theirs=18681
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Our server: the plug-in with its web interface on, pages from its data folder.
mkdir -p "$work/config/brevant" "$work/data/brevant/html" "$work/state" "$work/nginx/html" "$work/nginx/image"
printf '[Brevant Configuration]\nEnable web interface=1\nPort=%s\n' "$ours" >"$work/config/brevant/vst_brevant_64.ini"
head -c 4096 /dev/zero | tr '\0' 'x' >"$work/data/brevant/html/t.html"
cp "$work/data/brevant/html/t.html" "$work/nginx/html/t.html"
HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_STATE_HOME=$work/state \
    "$probe" serve "$plugin" 600 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$ours/html/t.html" && break
    sleep 0.1
done
# nginx serves the image as our server sends it.
curl -s -o "$work/nginx/image/web__widget_on.png" "http://127.0.0.1:$ours/image/web__widget_on.png"
curl -s -o "$work/nginx/objects.js" "http://127.0.0.1:$ours/objects.js"

cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
    access_log off;
    types { image/png png; text/html html; application/javascript js; }
    client_body_temp_path $work/nginx-body;
    proxy_temp_path $work/nginx-proxy;
    fastcgi_temp_path $work/nginx-fastcgi;
    uwsgi_temp_path $work/nginx-uwsgi;
    scgi_temp_path $work/nginx-scgi;
    server {
        listen 127.0.0.1:$theirs;
        root $work/nginx;
    }
}
EOF
nginx -c "$work/nginx.conf" -p "$work" &
pids+=($!)
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$theirs/html/t.html" && break
    sleep 0.1
done

# Replies/s and p99 (ms) of one ab run.
measure() {  # URL [REQUESTS]
    ab -q -n "${2:-20000}" -c 10 "$1" 2>/dev/null | awk '/Requests per second/ {r=$4} /^  99%/ {p=$2} END {print r, p}'
}
best() {  # the run with the most replies/s among the arguments "rate p99"
    printf '%s\n' "$@" | sort -k1,1nr | head -1
}
for path in /image/web__widget_on.png /html/t.html /objects.js; do
    n=20000
    [ "$path" = /objects.js ] && n=1000
    o=() t=()
    for _ in 1 2 3; do
        o+=("$(measure "http://127.0.0.1:$ours$path" $n)")
        t+=("$(measure "http://127.0.0.1:$theirs$path" $n)")
    done
    read -r orate op99 <<<"$(best "${o[@]}")"
    read -r trate tp99 <<<"$(best "${t[@]}")"
    awk -v p="$path" -v o="$orate" -v op="$op99" -v t="$trate" -v tp="$tp99" 'BEGIN {
        printf "%-28s Brevant %9.0f/s p99 %s ms   nginx-light %9.0f/s p99 %s ms   ratio %.2f\n", p, o, op, t, tp, o / t }'
done

# Replies fetched ten at a time must each still be a whole script.
if command -v node >/dev/null; then
    fetches=()
    for i in $(seq 10); do
        curl -s -o "$work/oj$i.js" "http://127.0.0.1:$ours/objects.js" &
        fetches+=($!)
    done
    wait "${fetches[@]}" || true
    bad=0
    for i in $(seq 10); do node --check "$work/oj$i.js" 2>/dev/null || bad=$((bad + 1)); done
    echo "objects.js fetched ten at once: $((10 - bad)) of 10 pass node --check"
fi
