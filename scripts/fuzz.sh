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
READERS=src/infrastructure/import_readers

"$CXX" "${FLAGS[@]}" fuzz/csv_reader_fuzz.cpp $READERS/byte_source.cpp $READERS/csv_reader.cpp -o "$OUT/csv_reader_fuzz"
"$CXX" "${FLAGS[@]}" $(pkg-config --cflags libzip pugixml) fuzz/xlsx_reader_fuzz.cpp $READERS/xlsx_reader.cpp \
  $(pkg-config --libs libzip pugixml) -o "$OUT/xlsx_reader_fuzz"

BACKUP=(src/application/backup_crypto/backup_crypto.cpp src/application/data_portability/archive_reader.cpp
  src/application/data_portability/archive_files.cpp src/application/data_portability/manifest.cpp
  src/application/data_portability/portability_paths.cpp src/error/app_error.cpp src/common/unicode_text.cpp
  src/common/strict_json.cpp)
for target in container archive; do
  "$CXX" "${FLAGS[@]}" -Ifuzz $(pkg-config --cflags libzip libsodium) "fuzz/${target}_fuzz.cpp" "${BACKUP[@]}" \
    $(pkg-config --libs libzip libsodium) -o "$OUT/${target}_fuzz"
done

SYNC=src/application/contact_sync

"$CXX" "${FLAGS[@]}" fuzz/snapshot_reader_fuzz.cpp $SYNC/sync_json_reader.cpp $SYNC/sync_json_writer.cpp \
  $SYNC/sync_values.cpp $SYNC/snapshot_reading.cpp $SYNC/sync_folder.cpp src/application/contacts/phone_number.cpp \
  src/common/text_rules.cpp src/common/unicode_text.cpp src/common/uuid.cpp src/error/app_error.cpp \
  -lre2 -lsodium -o "$OUT/snapshot_reader_fuzz"

for target in csv_reader xlsx_reader container archive snapshot_reader; do
  mkdir -p "$OUT/corpus-$target"
  echo "== $target: ${SECONDS_EACH}s"
  (cd "$OUT" && "./${target}_fuzz" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -max_len=65536 \
     "corpus-$target" "../fuzz/corpus/$target")
done
