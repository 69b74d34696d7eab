#!/bin/sh
# Builds one fuzz entry for AFL++ under AddressSanitizer and runs one fuzzer
# instance on its saved corpus; the per-entry afl.sh scripts call this.
#   tests/fuzz/afl_persistent.sh <work folder> <seconds> <program name> \
#       <corpus folder> "<link flags>" <source files…>
# Results: <work folder>/out/default/fuzzer_stats (execs_done is the number of
# inputs run) and <work folder>/out/default/crashes.
#
# GCC instruments every basic block (-fsanitize-coverage=trace-pc) and
# afl_edges.cpp turns those calls into AFL++ edge coverage; AFL++'s runtime and
# its libFuzzer-style driver then run the entry in persistent mode. The classic
# afl-g++ mode also works but forks one ASan process per input, which is
# hundreds of times slower.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
seconds=$2
name=$3
corpus=$4
libs=$5
shift 5
afl=/usr/lib/afl
# AFL++ is a tool for fuzzing by hand, not a build or test dependency.
if ! command -v afl-fuzz >/dev/null; then
  apt-get install -y -qq afl++ || sudo apt-get install -y -qq afl++
fi
mkdir -p "$work/obj"
for src in "$@"; do
  obj="$work/obj/$(echo "$src" | sed "s|$root/||; s|/|_|g").o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
    g++ -std=c++23 -O1 -g -ffp-contract=off -fsanitize=address -fsanitize-coverage=trace-pc \
      -I"$root/src" -c "$src" -o "$obj" &
  fi
  while [ "$(jobs -p | wc -l)" -ge 2 ]; do sleep 0.2; done
done
wait
g++ -std=c++23 -O2 -c "$root/tests/fuzz/afl_edges.cpp" -o "$work/edges.o"
# shellcheck disable=SC2086 # the link flags are a list
g++ -fsanitize=address "$work"/obj/*.o "$work/edges.o" "$afl/afl-compiler-rt-64.o" \
  "$afl/libAFLDriver.a" $libs -o "$work/$name"
mkdir -p "$work/out"
cd "$work"
AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  exec afl-fuzz -i "$corpus" -o out -m none -t 1000 -V "$seconds" -- "./$name"
