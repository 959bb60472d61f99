/*
 * Converts update records to and from JSON and splits release notes text into lists. The readers
 * are strict: each object is first checked for unknown keys with only_keys, then the small
 * req_/opt_ helpers pull out typed fields, and any mismatch gives nullopt. StoredUpdateState
 * embeds an UpdateStatus as lastResult, so its reader reuses update_status_from_json and its
 * writer reuses to_json.
 */
#include "application/updates/update_records.h"
#include "common/strict_json.h"

#include <set>

namespace {


// Fails for non-objects; the listed keys are only allowed, not required, and the field readers
// check presence separately.
bool only_keys(const ojson& j, std::initializer_list<const char*> keys) {
  if (!j.is_object()) return false;
  std::set<std::string> allowed(keys.begin(), keys.end());
  for (auto it = j.begin(); it != j.end(); ++it)
    if (!allowed.count(it.key())) return false;
  return true;
}

bool req_str(const ojson& j, const char* k, std::string& out) {
  auto it = j.find(k);
  if (it == j.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}
bool req_bool(const ojson& j, const char* k, bool& out) {
  auto it = j.find(k);
  if (it == j.end() || !it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}
// Absent or null -> nullopt; otherwise must be a string.
bool opt_str(const ojson& j, const char* k, std::optional<std::string>& out) {
  auto it = j.find(k);
  if (it == j.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}
// The key must be present and hold an array of strings; an empty array gives an empty list, and
// any other element fails the whole list.
bool str_list(const ojson& j, const char* k, std::vector<std::string>& out) {
  auto it = j.find(k);
  if (it == j.end() || !it->is_array()) return false;
  for (const auto& v : *it) {
    if (!v.is_string()) return false;
    out.push_back(v.get<std::string>());
  }
  return true;
}

std::optional<UpdateNotes> notes_from_json(const ojson& j) {
  if (!only_keys(j, {"added", "updated", "fixed"})) return std::nullopt;
  UpdateNotes n;
  if (!str_list(j, "added", n.added) || !str_list(j, "updated", n.updated) || !str_list(j, "fixed", n.fixed))
    return std::nullopt;
  return n;
}

std::string trim(const std::string& s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  size_t b = 0, e = s.size();
  while (b < e && ws(s[b])) ++b;
  while (e > b && ws(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Starts from the configured version, channel and download page, with state not_checked and no
// latest version.
UpdateStatus UpdateStatus::initial(const UpdateConfig& cfg) {
  UpdateStatus s;
  s.current_version = cfg.installed_version;
  s.channel = cfg.channel;
  s.download_page_url = cfg.download_page;
  return s;
}

// Keeps the initial fields and records the time of the failed check with a fixed error code.
UpdateStatus UpdateStatus::failure(const UpdateConfig& cfg, int64_t started_at) {
  UpdateStatus s = initial(cfg);
  s.state = "error";
  s.error_code = "UPDATE_CHECK_FAILED";
  s.last_checked_at = started_at;
  return s;
}

StoredUpdateState StoredUpdateState::defaults(const UpdateConfig& cfg) {
  StoredUpdateState s;
  s.service_api_url = cfg.endpoint;
  s.service_download_url = cfg.download_page;
  return s;
}

ojson to_json(const UpdateStatus& s) {
  // Notes are always written as an object of three arrays, and notes_from_json needs all three
  // back.
  ojson notes = ojson::object();
  notes["added"] = s.notes.added;
  notes["updated"] = s.notes.updated;
  notes["fixed"] = s.notes.fixed;
  ojson j = ojson::object();
  j["state"] = s.state;
  j["currentVersion"] = s.current_version;
  // Optional fields go through or_null; the readers accept both null and an absent key for them.
  j["latestVersion"] = or_null(s.latest_version);
  j["updateAvailable"] = s.update_available;
  j["ignored"] = s.ignored;
  j["channel"] = s.channel;
  j["publishedAt"] = or_null(s.published_at);
  j["lastCheckedAt"] = or_null(s.last_checked_at);
  j["notes"] = std::move(notes);
  j["downloadPageUrl"] = s.download_page_url;
  j["errorCode"] = or_null(s.error_code);
  return j;
}

ojson to_json(const StoredUpdateState& s) {
  ojson j = ojson::object();
  j["formatVersion"] = s.format_version;
  j["serviceApiUrl"] = s.service_api_url;
  j["serviceDownloadUrl"] = s.service_download_url;
  j["ignoredVersion"] = or_null(s.ignored_version);
  j["lastResult"] = s.last_result ? to_json(*s.last_result) : ojson(nullptr);
  return j;
}

std::optional<UpdateStatus> update_status_from_json(const ojson& j) {
  if (!only_keys(j, {"state", "currentVersion", "latestVersion", "updateAvailable", "ignored", "channel",
                     "publishedAt", "lastCheckedAt", "notes", "downloadPageUrl", "errorCode"}))
    return std::nullopt;
  UpdateStatus s;
  if (!req_str(j, "state", s.state) || !req_str(j, "currentVersion", s.current_version) ||
      !req_bool(j, "updateAvailable", s.update_available) || !req_bool(j, "ignored", s.ignored) ||
      !req_str(j, "channel", s.channel) || !req_str(j, "downloadPageUrl", s.download_page_url) ||
      !opt_str(j, "latestVersion", s.latest_version) || !opt_str(j, "publishedAt", s.published_at) ||
      !opt_str(j, "errorCode", s.error_code))
    return std::nullopt;
  // lastCheckedAt may be absent or null; otherwise only an integer is accepted, so 1.5 or "0"
  // fails.
  if (auto it = j.find("lastCheckedAt"); it != j.end() && !it->is_null()) {
    if (!it->is_number_integer()) return std::nullopt;
    s.last_checked_at = it->get<int64_t>();
  }
  auto notes = j.find("notes");
  // Unlike the other optional-looking fields, notes is required.
  if (notes == j.end()) return std::nullopt;
  auto n = notes_from_json(*notes);
  if (!n) return std::nullopt;
  s.notes = std::move(*n);
  return s;
}

std::optional<StoredUpdateState> stored_state_from_json(const ojson& j) {
  if (!only_keys(j, {"formatVersion", "serviceApiUrl", "serviceDownloadUrl", "ignoredVersion", "lastResult"}))
    return std::nullopt;
  StoredUpdateState s;
  auto fv = j.find("formatVersion");
  if (fv == j.end() || !fv->is_number_integer()) return std::nullopt;
  // Unsigned values are compared as uint64_t so large ones are not read through a signed
  // conversion; either way the accepted range is 0 to 255, so the int cast below fits.
  if (fv->is_number_unsigned() ? fv->get<uint64_t>() > 255 : (fv->get<int64_t>() < 0 || fv->get<int64_t>() > 255))
    return std::nullopt;
  s.format_version = static_cast<int>(fv->get<int64_t>());
  if (!req_str(j, "serviceApiUrl", s.service_api_url) || !req_str(j, "serviceDownloadUrl", s.service_download_url) ||
      !opt_str(j, "ignoredVersion", s.ignored_version))
    return std::nullopt;
  // A lastResult that is present but fails the status reader rejects the whole stored state.
  if (auto it = j.find("lastResult"); it != j.end() && !it->is_null()) {
    auto r = update_status_from_json(*it);
    if (!r) return std::nullopt;
    s.last_result = std::move(*r);
  }
  return s;
}

std::optional<UpdateApiResponse> api_response_from_json(const ojson& j) {
  if (!only_keys(j, {"ok", "available", "currentVersion", "latestVersion", "notes", "publishedAt", "downloadUrl",
                     "message"}))
    return std::nullopt;
  UpdateApiResponse r;
  // message and downloadUrl are required strings, while latestVersion, notes and publishedAt may
  // be null or absent.
  if (!req_bool(j, "ok", r.ok) || !req_bool(j, "available", r.available) ||
      !req_str(j, "currentVersion", r.current_version) || !opt_str(j, "latestVersion", r.latest_version) ||
      !opt_str(j, "notes", r.notes) || !opt_str(j, "publishedAt", r.published_at) ||
      !req_str(j, "downloadUrl", r.download_url) || !req_str(j, "message", r.message))
    return std::nullopt;
  return r;
}

// Example: "Added: A\n B\n\nFixed: C" gives added A and B and fixed C; sections with any other
// heading are skipped.
UpdateNotes parse_release_notes(const std::string& text) {
  UpdateNotes notes;
  constexpr size_t kMaxLines = 100;
  size_t start = 0;
  // Sections are split on blank lines ("\n\n"); the <= bound makes empty text yield one empty
  // section, which matches no prefix.
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    std::string section = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string>* list = nullptr;
    std::string rest;
    for (auto [prefix, target] : {std::pair<const char*, std::vector<std::string>*>{"Added: ", &notes.added},
                                  {"Updated: ", &notes.updated},
                                  {"Fixed: ", &notes.fixed}}) {
      std::string p = prefix;
      // A section counts only when it starts with a prefix, including the prefix's trailing space;
      // text after the prefix on the same line is the first item.
      if (section.compare(0, p.size(), p) == 0) {
        list = target;
        rest = section.substr(p.size());
        break;
      }
    }
    if (list) {
      size_t taken = 0, pos = 0;
      // Each section adds at most 100 non-empty trimmed lines; a second "Added: " section appends
      // to the same list with its own limit of 100.
      while (pos < rest.size() && taken < kMaxLines) {
        size_t nl = rest.find('\n', pos);
        std::string line = rest.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (!line.empty()) {
          list->push_back(std::move(line));
          ++taken;
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return notes;
}
