#!/usr/bin/env bash
# Runs the per-photo image work of a contest upload side by side with the
# floor (djpeg of the file, cjpeg of the three rendition sizes, sha256sum),
# in one run, and prints the ratios. A libvips program of ours joins when
# bench/renditions/vips_renditions is built (see vips_renditions.c); the
# tools it needs are listed in bench/packages.txt.
#
#   bench/renditions/compare.sh <build-dir> [runs]
set -euo pipefail
build=${1:?usage: compare.sh <build-dir> [runs]}
runs=${2:-5}
bin=$build/bench/renditions/renditions_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photo=$work/photo.jpg
"$bin" make "$photo" >/dev/null
"$bin" ppm "$photo" "$work"

# Median wall time in milliseconds of a command run $runs times.
median() {
  local times=()
  for ((i = 0; i < runs; i++)); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

floor_job() {
  sha256sum "$photo"
  djpeg -outfile /dev/null "$photo"
  cjpeg -quality 92 -sample 2x2 -outfile /dev/null "$work/r3840.ppm"
  cjpeg -quality 82 -sample 2x2 -outfile /dev/null "$work/r1280.ppm"
  cjpeg -quality 85 -sample 2x2 -outfile /dev/null "$work/r400.ppm"
}

ours1=$("$bin" run "$photo" "$runs" 1)
ours2=$("$bin" run "$photo" "$runs" 2)
inspect=$("$bin" inspect "$photo" "$runs")
floor=$(median floor_job)
djpeg_ms=$(median djpeg -outfile /dev/null "$photo")
echo "$ours1"
echo "$ours2"
echo "$inspect"
echo "floor (sha256sum + djpeg + 3 × cjpeg): $floor ms; djpeg alone: $djpeg_ms ms"
t1=$(sed -E 's/.*total ([0-9]+) ms.*/\1/' <<<"$ours1")
t2=$(sed -E 's/.*total ([0-9]+) ms.*/\1/' <<<"$ours2")
ti=$(sed -E 's/.*: ([0-9]+) ms.*/\1/' <<<"$inspect")
awk -v a="$t1" -v b="$t2" -v f="$floor" -v i="$ti" -v d="$djpeg_ms" 'BEGIN {
  printf "ours/floor: one thread %.2f, two threads %.2f; inspect/djpeg %.2f\n", a / f, b / f, i / d }'
if [[ -x $build/bench/renditions/vips_renditions ]]; then
  vips1=$(VIPS_CONCURRENCY=1 median "$build/bench/renditions/vips_renditions" "$photo")
  echo "libvips (one thread): $vips1 ms"
  awk -v a="$t1" -v b="$t2" -v v="$vips1" 'BEGIN {
    printf "ours/libvips(1 thread): one thread %.2f, two threads %.2f\n", a / v, b / v }'
fi
