# The fuzz targets (fuzz/<name>_fuzz.cpp, seeds in fuzz/corpus/<name>) and the
# sources of src/ they reach. One list for all of them: each source compiles
# once, and a source left off shows as a link error of every target, in CI.
set(PARLIVO_FUZZ_TARGETS csv_reader xlsx_reader container archive snapshot_reader)

set(PARLIVO_FUZZ_SOURCES
  # The program's allocation functions, as in every Parlivo executable.
  src/common/scrubbed_free.cpp
  src/error/app_error.cpp
  src/error/disk_full.cpp
  src/common/unicode_text.cpp
  src/common/strict_json.cpp
  src/common/stack_scrub.cpp
  src/common/positioned_io.cpp
  src/common/text_rules.cpp
  src/common/uuid.cpp
  # csv_reader, xlsx_reader
  src/infrastructure/import_readers/byte_source.cpp
  src/infrastructure/import_readers/csv_reader.cpp
  src/infrastructure/import_readers/xlsx_reader.cpp
  src/infrastructure/import_readers/xlsx_cell_text.cpp
  src/infrastructure/import_readers/xlsx_escapes.cpp
  # container, archive
  src/application/backup_crypto/backup_crypto.cpp
  src/application/data_portability/archive_reader.cpp
  src/application/data_portability/archive_files.cpp
  src/application/data_portability/staged_names.cpp
  src/application/data_portability/manifest.cpp
  src/application/data_portability/portability_paths.cpp
  src/application/data_portability/staged_integrity.cpp
  src/application/data_portability/staged_header.cpp
  src/application/data_portability/staged_text.cpp
  src/infrastructure/database/sqlite.cpp
  src/infrastructure/database/statement_cache.cpp
  src/infrastructure/database/subjournal_vfs.cpp
  src/infrastructure/database/foreign_database.cpp
  src/infrastructure/database/fts_check.cpp
  # snapshot_reader
  src/application/contact_sync/sync_json_reader.cpp
  src/application/contact_sync/sync_json_writer.cpp
  src/application/contact_sync/sync_values.cpp
  src/application/contact_sync/snapshot_reading.cpp
  src/application/contact_sync/packed_contact.cpp
  src/application/contact_sync/sync_folder.cpp
  src/application/contact_sync/sync_files.cpp
  src/application/core/disk_space.cpp
  src/application/contacts/phone_number.cpp)

# pkg-config modules the sources above link to.
set(PARLIVO_FUZZ_PACKAGES libzip pugixml expat libsodium libcrypto re2 sqlite3)
