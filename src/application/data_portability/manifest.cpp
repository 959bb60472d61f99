/*
 * Writes a BackupManifest as JSON, pretty or compact, and reads it back with parse_manifest.
 * Parsing runs the text through parse_strict, then checks that each required key has the right
 * type. Both the top level and each file entry may be an object or a positional array, handled by
 * record(). Any missing or wrongly typed value makes the whole parse return nothing.
 */
#include "application/data_portability/manifest.h"

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/strict_json.h"

namespace portability {

namespace {

ojson to_json(const BackupManifest& m) {
  ojson files = ojson::array();
  // The keys are written in the same order as the positional key lists that parse_manifest
  // accepts.
  for (const auto& f : m.files) files.push_back({{"path", f.path}, {"sha256", f.sha256}, {"byteSize", f.byte_size}});
  return {{"formatVersion", m.format_version},
          {"app", m.app},
          {"createdAt", m.created_at},
          {"schemaVersion", m.schema_version},
          {"files", std::move(files)}};
}

// The object form of a record: an object as it is, an array of the values in
// key order as the object, anything else as nothing.
const ojson* record(const ojson& v, std::initializer_list<const char*> keys, ojson& scratch) {
  // An array longer than keys is refused. A shorter one fills only the first keys, so the getters
  // then reject the missing ones: [1,"Parlivo"] yields only formatVersion and app.
  if (v.is_object()) return &v;
  if (!v.is_array() || v.size() > keys.size()) return nullptr;
  scratch = ojson::object();
  size_t i = 0;
  for (const char* k : keys) {
    if (i >= v.size()) break;
    scratch[k] = v[i++];
  }
  return &scratch;
}

std::optional<int64_t> get_i64(const ojson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value above INT64_MAX would wrap to a negative number in get<int64_t>, so it reads
  // as missing.
  if (it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
  return it->get<int64_t>();
}

std::optional<uint64_t> get_u64(const ojson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  int64_t v = it->get<int64_t>();
  // A negative integer is refused rather than converted, so -1 never becomes 2^64-1.
  if (v < 0) return std::nullopt;
  return static_cast<uint64_t>(v);
}

std::optional<std::string> get_str(const ojson& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string manifest_pretty(const BackupManifest& m) {
  return json_text(to_json(m), 2);
}

std::string manifest_compact(const BackupManifest& m) {
  return json_text(to_json(m));
}

std::optional<BackupManifest> parse_manifest(const std::string& text) {
  std::string err;
  auto parsed = parse_strict(text, &err);
  if (!parsed) return std::nullopt;
  ojson scratch;
  // scratch must outlive o, because o may point into it when the manifest is an array.
  const ojson* o = record(*parsed, {"formatVersion", "app", "createdAt", "schemaVersion", "files"}, scratch);
  if (!o) return std::nullopt;
  BackupManifest m;
  auto fv = get_i64(*o, "formatVersion");
  auto app = get_str(*o, "app");
  auto created = get_i64(*o, "createdAt");
  auto schema = get_i64(*o, "schemaVersion");
  auto files = o->find("files");
  if (!fv || !app || !created || !schema || files == o->end() || !files->is_array()) return std::nullopt;
  m.format_version = *fv;
  m.app = *app;
  m.created_at = *created;
  m.schema_version = *schema;
  // One bad file entry rejects the whole manifest. An empty files array is accepted.
  for (const auto& item : *files) {
    ojson fscratch;
    const ojson* f = record(item, {"path", "sha256", "byteSize"}, fscratch);
    if (!f) return std::nullopt;
    auto path = get_str(*f, "path");
    auto sha = get_str(*f, "sha256");
    auto size = get_u64(*f, "byteSize");
    if (!path || !sha || !size) return std::nullopt;
    m.files.push_back({*path, *sha, *size});
  }
  return m;
}

}  // namespace portability
