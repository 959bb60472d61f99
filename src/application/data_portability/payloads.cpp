/*
 * Converts the job payloads of backups, restores and exports to compact JSON and back. The readers
 * accept an object or a positional array of values in the writer's key order, and check each
 * field's type. They return nothing when any required field is missing or has the wrong type,
 * while optional fields may be absent or null. secret_key builds the name under which a backup's
 * pass phrase is stored, from its record id.
 */
#include "application/data_portability/payloads.h"

#include <initializer_list>

#include "common/json_text.h"

namespace portability {

namespace {

// A parsed object is returned whole, including extra keys. An array of up to keys.size() values is
// mapped by position: ["r1","/tmp/b.zip"] gives recordId and outputPath, and the backup reader
// then fails on the missing backupType.
std::optional<ojson> read_record(const std::string& text, std::initializer_list<const char*> keys) {
  std::string err;
  auto v = parse_strict(text, &err);
  if (!v) return std::nullopt;
  if (v->is_object()) return v;
  if (!v->is_array() || v->size() > keys.size()) return std::nullopt;
  ojson o = ojson::object();
  size_t i = 0;
  for (const char* k : keys) {
    if (i >= v->size()) break;
    o[k] = (*v)[i++];
  }
  return o;
}

bool str(const ojson& o, const char* key, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// Absent and null read as none; any other type is an error.
bool opt_str(const ojson& o, const char* key, std::optional<std::string>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool opt_i64(const ojson& o, const char* key, std::optional<int64_t>& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return true;
  if (!it->is_number_integer()) return false;
  // An unsigned value above INT64_MAX is refused instead of wrapping to a negative number.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return false;
  out = it->get<int64_t>();
  return true;
}

// Only a JSON boolean counts: 0, 1 or "true" are refused.
bool boolean(const ojson& o, const char* key, bool& out) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

}  // namespace

std::string to_payload(const BackupPayload& p) {
  // An absent schedule id or retention count is written as null, which opt_str and opt_i64 read
  // back as none.
  ojson o = {{"recordId", p.record_id},
             {"outputPath", p.output_path},
             {"backupType", p.backup_type},
             {"scheduleId", or_null(p.schedule_id)},
             {"retentionCount", or_null(p.retention_count)},
             {"encrypted", p.encrypted}};
  return json_text(o);
}

std::string to_payload(const RestorePayload& p) {
  return json_text(ojson({{"restoreId", p.restore_id}}));
}

std::string to_payload(const ExportPayload& p) {
  ojson o = {{"recordId", p.record_id},
             {"format", p.format},
             {"fields", p.fields},
             {"includeArchived", p.include_archived},
             {"outputPath", p.output_path}};
  return json_text(o);
}

std::optional<BackupPayload> read_backup_payload(const std::string& text) {
  auto o = read_record(text, {"recordId", "outputPath", "backupType", "scheduleId", "retentionCount", "encrypted"});
  if (!o || !o->is_object()) return std::nullopt;
  BackupPayload p;
  // encrypted is required, matching to_payload, which writes it in every backup payload. A payload
  // without it is refused.
  if (!str(*o, "recordId", p.record_id) || !str(*o, "outputPath", p.output_path) ||
      !str(*o, "backupType", p.backup_type) || !opt_str(*o, "scheduleId", p.schedule_id) ||
      !opt_i64(*o, "retentionCount", p.retention_count) || !boolean(*o, "encrypted", p.encrypted))
    return std::nullopt;
  return p;
}

std::optional<RestorePayload> read_restore_payload(const std::string& text) {
  auto o = read_record(text, {"restoreId"});
  if (!o || !o->is_object()) return std::nullopt;
  RestorePayload p;
  if (!str(*o, "restoreId", p.restore_id)) return std::nullopt;
  return p;
}

std::optional<ExportPayload> read_export_payload(const std::string& text) {
  auto o = read_record(text, {"recordId", "format", "fields", "includeArchived", "outputPath"});
  if (!o || !o->is_object()) return std::nullopt;
  ExportPayload p;
  auto fields = o->find("fields");
  if (!str(*o, "recordId", p.record_id) || !str(*o, "format", p.format) || fields == o->end() ||
      !fields->is_array() || !boolean(*o, "includeArchived", p.include_archived) ||
      !str(*o, "outputPath", p.output_path))
    return std::nullopt;
  // Every field name must be a string. An empty array is accepted.
  for (const auto& f : *fields) {
    if (!f.is_string()) return std::nullopt;
    p.fields.push_back(f.get<std::string>());
  }
  return p;
}

// Matches DataPortabilityService::kSecretPrefix. The record id is appended as it is.
std::string secret_key(const std::string& record_id) { return "backup-passphrase-" + record_id; }

}  // namespace portability
