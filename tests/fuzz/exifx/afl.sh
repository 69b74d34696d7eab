#!/bin/sh
# Fuzzes the EXIF reader with AFL++ in persistent mode under ASan (see
# tests/fuzz/afl_persistent.sh for how, and where the results go).
#   tests/fuzz/exifx/afl.sh <work folder> [seconds]
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
exec sh "$root/tests/fuzz/afl_persistent.sh" "${1:?work folder}" "${2:-3600}" exifx_fuzz \
  "$root/tests/fuzz/exifx/corpus" "-lcrypto" \
  "$root"/src/base/*.cpp "$root"/src/platform/posix.cpp "$root"/src/exifx/*.cpp \
  "$root"/tests/fuzz/exifx/exifx_fuzz.cpp
