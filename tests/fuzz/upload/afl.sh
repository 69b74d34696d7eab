#!/bin/sh
# Fuzzes decoding by content with AFL++ in persistent mode under ASan (see
# tests/fuzz/afl_persistent.sh for how, and where the results go).
#   tests/fuzz/upload/afl.sh <work folder> [seconds]
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
exec sh "$root/tests/fuzz/afl_persistent.sh" "${1:?work folder}" "${2:-3600}" decode_fuzz \
  "$root/tests/fuzz/upload/corpus" "-ljpeg -lspng -lcurl -lcrypto" \
  "$root"/src/base/*.cpp "$root"/src/platform/posix.cpp "$root"/src/exifx/*.cpp \
  "$root"/src/imgx/*.cpp "$root"/src/upload/*.cpp "$root"/src/api/*.cpp "$root"/src/config/*.cpp \
  "$root"/tests/fuzz/upload/decode_fuzz.cpp
