/*
 * Keeps the result of the last update check in the local settings table and decides what the app
 * reports about updates. A check takes the process-wide flag and reads the stored state. An
 * automatic check may return a stored result that is still fresh; otherwise it asks the update
 * service, turns the reply into a status, re-reads the state and writes it back. Stored state is
 * used only when it matches the current format, service addresses and installed version; otherwise
 * the defaults or the initial status apply. Ignoring or clearing a version edits the same stored
 * record and re-reads it to build the answer.
 */
#include "application/updates/update_service.h"

#include "application/service/preferences.h"
#include "application/updates/release_version.h"
#include "application/updates/update_url.h"

std::atomic<bool> UPDATE_CHECK_ACTIVE{false};

namespace {

constexpr const char* kKey = "software_update_state";

// Clears the check flag on every way out of a check.
struct CheckFlag {
  // True only when this object set the flag, so a failed acquire never clears the flag of a check
  // already running.
  bool held = false;
  bool acquire() {
    bool expected = false;
    // Compare-and-swap from false to true: of two simultaneous callers, exactly one succeeds.
    held = UPDATE_CHECK_ACTIVE.compare_exchange_strong(expected, true);
    return held;
  }
  void release() {
    if (held) UPDATE_CHECK_ACTIVE.store(false);
    held = false;
  }
  // Covers early returns such as a failed read or write; without it, every later check would be
  // refused as already in progress.
  ~CheckFlag() { release(); }
};

bool only_whitespace(const std::string& s) {
  // An empty string also counts, so an empty published date is dropped as well.
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

bool is_ignored(bool update_available, const std::optional<std::string>& latest,
                const std::optional<std::string>& ignored) {
  // When nothing is offered, no latest version is known or nothing is ignored, the result is never
  // ignored.
  if (!update_available || !latest || !ignored) return false;
  if (*latest == *ignored) return true;
  // Compare as versions too, so that "v1.2" and "1.2.0" name the same release.
  auto a = parse_release_version(*latest), b = parse_release_version(*ignored);
  // If either text fails to parse, only the exact match above can make it ignored.
  return a && b && *a == *b;
}

UpdateStatus status_from_response(const UpdateConfig& cfg, const UpdateApiResponse& reply, int64_t started_at,
                                  const std::optional<std::string>& ignored_version) {
  UpdateStatus s = UpdateStatus::initial(cfg);
  s.state = reply.available ? "available" : "up_to_date";
  s.update_available = reply.available;
  // The interval in check counts from when the request started, not from when it was answered.
  s.last_checked_at = started_at;
  if (reply.latest_version) {
    auto v = parse_release_version(*reply.latest_version);
    // A version that parses is kept in its normalised text; one that does not is kept as sent.
    s.latest_version = v ? v->text() : *reply.latest_version;
  }
  s.ignored = is_ignored(s.update_available, s.latest_version, ignored_version);
  if (reply.published_at && !only_whitespace(*reply.published_at)) s.published_at = reply.published_at;
  s.download_page_url = reply.download_url;
  if (reply.notes) s.notes = parse_release_notes(*reply.notes);
  return s;
}

UpdateStatus status_from_stored(const UpdateConfig& cfg, const StoredUpdateState& stored) {
  // A result recorded for another installed version is dropped, so after an upgrade the initial
  // status is shown instead of the old offer.
  if (!stored.last_result || stored.last_result->current_version != cfg.installed_version)
    return UpdateStatus::initial(cfg);
  UpdateStatus s = *stored.last_result;
  // The ignore flag is recomputed from the stored ignored version, so an ignore or a clear takes
  // effect without a new check.
  s.ignored = is_ignored(s.update_available, s.latest_version, stored.ignored_version);
  return s;
}

Result<StoredUpdateState> UpdateService::read_stored() {
  auto text = PV_TRY(state.db.read([](Connection& c) -> std::optional<std::string> {
    auto st = c.prepare("SELECT value_json FROM app_settings WHERE workspace_id = 'local' AND key = ?1");
    st.bind_all(std::string(kKey));
    // No row yet: the caller falls back to the defaults.
    if (!st.step()) return std::nullopt;
    return st.text(0);
  }));
  StoredUpdateState defaults = StoredUpdateState::defaults(cfg);
  if (!text) return defaults;
  std::string err;
  auto parsed = parse_strict(*text, &err);
  // Text that is not valid JSON gives the defaults. So does a record (checked below) with another
  // format version or other service or download addresses, which means a change of the configured
  // service starts from the defaults.
  if (!parsed) return defaults;
  auto stored = stored_state_from_json(*parsed);
  if (!stored || stored->format_version != 1 || stored->service_api_url != cfg.endpoint ||
      stored->service_download_url != cfg.download_page)
    return defaults;
  return std::move(*stored);
}

Result<void> UpdateService::persist_stored(const StoredUpdateState& s) {
  std::string json;
  try {
    json = to_json(s).dump();
  } catch (const std::exception& e) {
    // A serialisation failure becomes an internal error before the database is touched.
    return AppError::internal(e.what());
  }
  int64_t now = state.now_ms();
  return state.db.with([&](Connection& c) {
    // Inserts or overwrites the single row for this key and stamps it with the current time.
    c.execute(
        "INSERT INTO app_settings(workspace_id, key, value_json, updated_at) VALUES ('local', ?1, ?2, ?3) "
        "ON CONFLICT(workspace_id, key) DO UPDATE SET value_json = excluded.value_json, updated_at = excluded.updated_at",
        std::string(kKey), json, now);
  });
}

Result<UpdateStatus> UpdateService::check(bool manual) {
  CheckFlag flag;
  // A second check while one is running is refused, not queued.
  if (!flag.acquire()) return AppError::conflict("an update check is already in progress");
  StoredUpdateState stored = PV_TRY(read_stored());
  if (!manual) {
    UpdateStatus current = status_from_stored(cfg, stored);
    // An automatic check reuses a stored result that is not an error and is younger than the
    // interval. Example: with an interval of 3,600,000 ms and a last check 600,000 ms ago, the
    // stored status is returned and no request is made.
    if (current.state != "error" && current.last_checked_at) {
      int64_t now = state.now_ms();
      // If the clock went backwards, the age is 0, which counts as fresh.
      int64_t age = now > *current.last_checked_at ? now - *current.last_checked_at : 0;
      if (age < cfg.automatic_interval_ms) return current;
    }
  }
  int64_t started_at = state.now_ms();
  auto reply = request_update(cfg);
  UpdateStatus status = reply.ok() ? status_from_response(cfg, reply.value(), started_at, stored.ignored_version)
                                   : UpdateStatus::failure(cfg, started_at);
  // An ignore or clear made while the request was out is kept.
  if (auto latest = read_stored(); latest.ok()) {
    // The newest stored state replaces the one read before the request; if the re-read fails, the
    // earlier one is written back.
    stored = std::move(latest.value());
    status.ignored = is_ignored(status.update_available, status.latest_version, stored.ignored_version);
  }
  // Only the last result changes; the ignored version just read is written back unchanged.
  stored.last_result = status;
  PV_TRY_VOID(persist_stored(stored));
  // Released before the notification, so a slow notification cannot cause the next check to be
  // refused.
  flag.release();
  // Only automatic checks notify; a manual check just returns its status to the caller.
  if (!manual) send_available_notification(status);
  return status;
}

Result<UpdateStatus> UpdateService::ignore_version(const std::string& version) {
  auto given = parse_release_version(version);
  // An unparsable version is refused before any database read.
  if (!given) return AppError::validation("the update version is invalid");
  StoredUpdateState stored = PV_TRY(read_stored());
  UpdateStatus status = status_from_stored(cfg, stored);
  std::optional<ReleaseVersion> offered;
  if (status.latest_version) offered = parse_release_version(*status.latest_version);
  // Only the version the stored result currently offers can be ignored; no offer, no parsable
  // latest version or a different version gives a conflict.
  if (!status.update_available || !offered || !(*offered == *given))
    return AppError::conflict("only the currently offered update can be ignored");
  // The normalised text is stored, so differently written forms of one release match later.
  stored.ignored_version = given->text();
  PV_TRY_VOID(persist_stored(stored));
  // The answer is rebuilt from what was written, not from the status already in hand.
  return status_from_stored(cfg, PV_TRY(read_stored()));
}

Result<UpdateStatus> UpdateService::clear_ignored_version() {
  StoredUpdateState stored = PV_TRY(read_stored());
  // The record is written even when nothing was ignored.
  stored.ignored_version.reset();
  PV_TRY_VOID(persist_stored(stored));
  return status_from_stored(cfg, PV_TRY(read_stored()));
}

Result<std::string> UpdateService::validated_download_url() {
  StoredUpdateState stored = PV_TRY(read_stored());
  UpdateStatus status = status_from_stored(cfg, stored);
  // The download page from the last result is used when it passes the host list; otherwise the
  // configured page is validated, and its error is returned if it fails too.
  if (auto ok = validate_url(status.download_page_url, cfg.download_hosts); ok.ok()) return ok.value();
  return validate_url(cfg.download_page, cfg.download_hosts);
}

void UpdateService::send_available_notification(const UpdateStatus& status) {
  // No notification when nothing is offered or the offer was ignored.
  if (!status.update_available || status.ignored) return;
  auto prefs = state.db.with([](Connection& c) { return read_preferences(c); });
  // A failed preference read or notifications turned off means nothing is sent.
  if (!prefs.ok() || !prefs->notifications) return;
  // With no latest version, the text shows an empty version.
  std::string v = status.latest_version.value_or("");
  std::string title, body;
  // The title and body follow the locale for the two locales handled here; every other locale gets
  // the English text.
  if (prefs->locale == "zh-CN") {
    title = "Parlivo 有可用更新";
    body = "版本 " + v + " 已可下载。";
  } else if (prefs->locale == "ms-MY") {
    title = "Kemas kini Parlivo tersedia";
    body = "Versi " + v + " sedia untuk dimuat turun.";
  } else {
    title = "Parlivo update available";
    body = "Version " + v + " is ready to download.";
  }
  (void)state.platform->send_local_notification(title, body);
}
