#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (plus AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for FUZZ_SECONDS (default 60),
# starting from its seed corpus. New inputs go to build-fuzz/corpus-<target>;
# a crash leaves its input in build-fuzz/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${FUZZ_SECONDS:-60}
OUT=${FUZZ_OUT:-build-fuzz}
mkdir -p "$OUT"
CXX=${FUZZ_CXX:-clang++}
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc)
SYNC=src/application/contact_sync

"$CXX" "${FLAGS[@]}" fuzz/snapshot_reader_fuzz.cpp $SYNC/sync_json_reader.cpp $SYNC/sync_json_writer.cpp \
  $SYNC/sync_values.cpp $SYNC/snapshot_reading.cpp $SYNC/sync_folder.cpp src/application/contacts/phone_number.cpp \
  src/common/text_rules.cpp src/common/unicode_text.cpp src/common/uuid.cpp src/error/app_error.cpp \
  -lre2 -lsodium -o "$OUT/snapshot_reader_fuzz"

for target in snapshot_reader; do
  mkdir -p "$OUT/corpus-$target"
  echo "== $target: ${SECONDS_EACH}s"
  (cd "$OUT" && "./${target}_fuzz" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -max_len=65536 \
     "corpus-$target" "../fuzz/corpus/$target")
done
