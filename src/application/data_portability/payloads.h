#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/strict_json.h"

// The payloads the portability jobs carry, compact JSON with fixed key order.
// Readers require the keys each payload needs, ignore unknown keys, refuse a
// key given twice and accept an array of the values in key order.
namespace portability {

struct BackupPayload {
  std::string record_id, output_path, backup_type;
  std::optional<std::string> schedule_id;
  std::optional<int64_t> retention_count;
  bool encrypted = false;
};

struct RestorePayload {
  std::string restore_id;
};

struct ExportPayload {
  std::string record_id, format;
  std::vector<std::string> fields;
  bool include_archived = false;
  std::string output_path;
};

std::string to_payload(const BackupPayload& p);
std::string to_payload(const RestorePayload& p);
std::string to_payload(const ExportPayload& p);

std::optional<BackupPayload> read_backup_payload(const std::string& text);
std::optional<RestorePayload> read_restore_payload(const std::string& text);
std::optional<ExportPayload> read_export_payload(const std::string& text);

// The secret-store key of an encrypted backup's pass phrase.
std::string secret_key(const std::string& record_id);

}  // namespace portability
