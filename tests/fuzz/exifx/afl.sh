#!/bin/sh
# Builds the EXIF fuzz entry for AFL++ under AddressSanitizer and runs one
# fuzzer instance on the saved corpus.
#   tests/fuzz/exifx/afl.sh <work folder> [seconds]
# Results: <work folder>/out/default/fuzzer_stats (execs_done is the number of
# inputs run) and <work folder>/out/default/crashes.
#
# GCC instruments every basic block (-fsanitize-coverage=trace-pc) and
# afl_edges.cpp turns those calls into AFL++ edge coverage; AFL++'s runtime and
# its libFuzzer-style driver then run the entry in persistent mode. The classic
# afl-g++ mode also works but forks one ASan process per input, which is
# hundreds of times slower.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=${1:?work folder}
seconds=${2:-3600}
afl=/usr/lib/afl
# AFL++ is a tool for fuzzing by hand, not a build or test dependency.
if ! command -v afl-fuzz >/dev/null; then
  apt-get install -y -qq afl++ || sudo apt-get install -y -qq afl++
fi
mkdir -p "$work/obj"
for src in "$root"/src/base/*.cpp "$root"/src/platform/posix.cpp "$root"/src/exifx/*.cpp \
           "$root"/tests/fuzz/exifx/exifx_fuzz.cpp; do
  obj="$work/obj/$(echo "$src" | sed "s|$root/||; s|/|_|g").o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
    g++ -std=c++23 -O1 -g -fsanitize=address -fsanitize-coverage=trace-pc -I"$root/src" \
      -c "$src" -o "$obj"
  fi
done
g++ -std=c++23 -O2 -c "$root/tests/fuzz/exifx/afl_edges.cpp" -o "$work/edges.o"
g++ -fsanitize=address "$work"/obj/*.o "$work/edges.o" "$afl/afl-compiler-rt-64.o" \
  "$afl/libAFLDriver.a" -lcrypto -o "$work/exifx_fuzz"
mkdir -p "$work/out"
cd "$work"
AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  exec afl-fuzz -i "$root/tests/fuzz/exifx/corpus" -o out -m none -t 1000 -V "$seconds" \
  -- ./exifx_fuzz
