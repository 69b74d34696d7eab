#!/bin/sh
# Builds the decode-by-content fuzz entry for AFL++ in persistent mode under
# AddressSanitizer and runs one fuzzer instance on the saved corpus, the same
# way as tests/fuzz/exifx/afl.sh (whose afl_edges.cpp turns GCC's trace-pc
# calls into AFL++ edge coverage).
#   tests/fuzz/upload/afl.sh <work folder> [seconds]
# Results: <work folder>/out/default/fuzzer_stats and .../crashes.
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
           "$root"/src/imgx/*.cpp "$root"/src/upload/*.cpp "$root"/src/api/*.cpp "$root"/src/config/*.cpp \
           "$root"/tests/fuzz/upload/decode_fuzz.cpp; do
  obj="$work/obj/$(echo "$src" | sed "s|$root/||; s|/|_|g").o"
  if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
    g++ -std=c++23 -O1 -g -ffp-contract=off -fsanitize=address -fsanitize-coverage=trace-pc \
      -I"$root/src" -c "$src" -o "$obj" &
  fi
  while [ "$(jobs -p | wc -l)" -ge 2 ]; do sleep 0.2; done
done
wait
g++ -std=c++23 -O2 -c "$root/tests/fuzz/exifx/afl_edges.cpp" -o "$work/edges.o"
g++ -fsanitize=address "$work"/obj/*.o "$work/edges.o" "$afl/afl-compiler-rt-64.o" \
  "$afl/libAFLDriver.a" -ljpeg -lspng -lcurl -lcrypto -o "$work/decode_fuzz"
mkdir -p "$work/out"
cd "$work"
AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
  exec afl-fuzz -i "$root/tests/fuzz/upload/corpus" -o out -m none -t 1000 -V "$seconds" \
  -- ./decode_fuzz
