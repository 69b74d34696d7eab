#!/usr/bin/env bash
# End-to-end upload of ten 24 MP JPEGs to the stand-in on loopback, set
# beside the sum of its parts measured alone: read + EXIF + SHA-256 + decode
# + the three renditions + dominant colour (upload_parts), and the raw PUTs
# of the file and its renditions with curl. Also the peak memory of the
# program for one photo and for ten.
#
#   bench/upload_e2e/run.sh [build-folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-pipeline-bench}
count=${COUNT:-10}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUOR_BENCH=ON \
  -DVELQUOR_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target velquor-desktop velquor-devservice upload_parts >/dev/null

work=$(mktemp -d /tmp/velquor-upload-bench-XXXXXX)
ds=
cleanup() {
  [[ -n $ds ]] && kill "$ds" 2>/dev/null && wait "$ds" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
parts=$build/bench/upload_e2e/upload_parts
desktop=$build/src/desktop/velquor-desktop

echo "== making $count photos of 6000 x 4000"
"$parts" make "$work/photos" "$count" 6000 4000
photos=("$work"/photos/*.jpg)

cat >"$work/catalogue.json" <<'JSON'
{"contests": [{"id": "c_bench", "slug": "bench", "title_tr": "Ölçüm", "title_en": "Bench",
  "submission_start": "2020-01-01T00:00:00Z", "submission_end": null,
  "categories": [{"id": "k_all", "name_tr": "Hepsi", "name_en": "All", "max_photos": 1000,
                  "max_file_size_mb": 200}]}],
 "daily": null}
JSON

start_service() {
  rm -rf "$work/data"
  "$build/devservice/velquor-devservice" --data "$work/data" --catalogue "$work/catalogue.json" \
    --auto-approve 1 --interval 1 >"$work/ds.out" &
  ds=$!
  for _ in $(seq 100); do [[ -s $work/ds.out ]] && break; sleep 0.1; done
  base=$(head -1 "$work/ds.out")
  token=$("$parts" token "$base")
  mkdir -p "$work/config/velquor"
  printf '{"api_base": "%s", "token": "%s"}' "$base" "$token" >"$work/config/velquor/desktop.json"
}
stop_service() { kill "$ds"; wait "$ds" 2>/dev/null || true; ds=; }

echo "== parts alone (ms per photo)"
mkdir -p "$work/renditions"
"$parts" parts "$work/renditions" "${photos[@]}" | tee "$work/parts.txt"
local_ms=$(awk 'NR > 1 { s += $8 } END { printf "%.1f", s }' "$work/parts.txt")

echo "== raw PUTs with curl"
start_service
put_ms=0
while read -r file url thumb display mid; do
  name=$(basename "$file")
  for pair in "$file $url" "$work/renditions/$name.thumbnail $thumb" \
    "$work/renditions/$name.display $display" "$work/renditions/$name.mid $mid"; do
    set -- $pair
    t=$(curl -s -o /dev/null -w '%{time_total}' -X PUT -H 'Content-Type: image/jpeg' \
      --data-binary "@$1" "$2")
    put_ms=$(awk -v a="$put_ms" -v b="$t" 'BEGIN { printf "%.1f", a + b * 1000 }')
  done
done < <("$parts" slots "$base" "$token" c_bench k_all "${photos[@]}")
stop_service
echo "PUTs of $count files and their renditions: $put_ms ms"

echo "== the pipeline: velquor-desktop upload of $count photos"
start_service
/usr/bin/time -f '%e %M' -o "$work/time.txt" env XDG_CONFIG_HOME="$work/config" \
  "$desktop" upload --contest bench --category All "${photos[@]}" >/dev/null
read -r wall_s rss_kb <"$work/time.txt"
/usr/bin/time -f '%e %M' -o "$work/time1.txt" env XDG_CONFIG_HOME="$work/config" \
  "$desktop" upload --contest bench --category All "${photos[0]}" >/dev/null
read -r _ rss1_kb <"$work/time1.txt"
stop_service

awk -v n="$count" -v wall="$wall_s" -v loc="$local_ms" -v put="$put_ms" -v rss="$rss_kb" \
  -v rss1="$rss1_kb" 'BEGIN {
  pipe = wall * 1000 / n; parts = (loc + put) / n;
  printf "\nper photo: pipeline %.1f ms, parts alone %.1f ms (local %.1f + PUTs %.1f): %+.1f %%\n",
         pipe, parts, loc / n, put / n, (pipe - parts) * 100 / parts;
  printf "peak memory: %.1f MB for one photo, %.1f MB for %d in one run\n",
         rss1 / 1024, rss / 1024, n;
}'
