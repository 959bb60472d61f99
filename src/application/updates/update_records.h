#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/updates/update_config.h"
#include "common/strict_json.h"

struct UpdateNotes {
  std::vector<std::string> added, updated, fixed;
};

// What the interface is shown, and what is remembered of the last check.
struct UpdateStatus {
  std::string state = "not_checked";  // not_checked | up_to_date | available | error
  std::string current_version;
  std::optional<std::string> latest_version;
  bool update_available = false;
  bool ignored = false;
  std::string channel = "stable";
  std::optional<std::string> published_at;
  std::optional<int64_t> last_checked_at;
  UpdateNotes notes;
  std::string download_page_url;
  std::optional<std::string> error_code;

  static UpdateStatus initial(const UpdateConfig& cfg);
  static UpdateStatus failure(const UpdateConfig& cfg, int64_t started_at);
};

// The record under app_settings "software_update_state".
struct StoredUpdateState {
  int format_version = 1;
  std::string service_api_url;
  std::string service_download_url;
  std::optional<std::string> ignored_version;
  std::optional<UpdateStatus> last_result;

  static StoredUpdateState defaults(const UpdateConfig& cfg);
};

// The body of a successful answer of the update service.
struct UpdateApiResponse {
  bool ok = false;
  bool available = false;
  std::string current_version;
  std::optional<std::string> latest_version;
  std::optional<std::string> notes;
  std::optional<std::string> published_at;
  std::string download_url;
  std::string message;
};

ojson to_json(const UpdateStatus& s);
ojson to_json(const StoredUpdateState& s);
// Strict readers: unknown keys, wrong types or missing required keys give nullopt.
std::optional<UpdateStatus> update_status_from_json(const ojson& j);
std::optional<StoredUpdateState> stored_state_from_json(const ojson& j);
std::optional<UpdateApiResponse> api_response_from_json(const ojson& j);

// The release notes text in three lists ("Added: ", "Updated: ", "Fixed: " sections).
UpdateNotes parse_release_notes(const std::string& text);
