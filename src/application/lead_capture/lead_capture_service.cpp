/*
 * Reads, creates, renames and archives the local workspace's lead sources for LeadCaptureService.
 * Each write runs in one transaction: it checks the name against the active sources ignoring case,
 * refuses built-in sources, writes an audit event and commits. Only after that commit does it
 * signal that contacts changed, and a save then reads the row back through source_by_id.
 * write_name turns the table's own unique-name refusal into the same conflict error that the
 * pre-check gives. read_source reads columns by index, so it depends on the order in kColumns.
 */
#include "application/lead_capture/lead_capture_service.h"
#include "common/strict_json.h"

#include <functional>

#include "application/audit/audit_writer.h"
#include "common/unicode_text.h"
#include "common/uuid.h"

namespace {

constexpr size_t kMaxName = 80;
constexpr int64_t kMaxActiveSources = 100;
constexpr const char* kDuplicateName = "a lead source with this name already exists";
// read_source reads these by index: id, name, source_key, is_builtin, then a computed archived
// flag.
constexpr const char* kColumns = "id, name, source_key, is_builtin, archived_at IS NOT NULL";

LeadSourceDto read_source(const Statement& st) {
  return LeadSourceDto{st.text(0), st.text(1), st.opt_text(2), st.boolean(3), st.boolean(4)};
}

void audit(Connection& c, const char* event_type, const std::string& id, int64_t at) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = "lead_source";
  e.entity_id = id;
  e.occurred_at = at;
  write_audit(c, e);
}

// A write refused by the table's exact-name uniqueness (which also covers
// archived sources) is the same name conflict the user is told about.
int64_t write_name(const std::function<int64_t()>& write) {
  try {
    return write();
  } catch (const DbError& e) {
    // Masking with 0xff keeps the primary result code, so extended constraint codes still match
    // SQLITE_CONSTRAINT. Only UNIQUE violations become the name conflict; any other constraint
    // failure is rethrown unchanged.
    if ((e.code() & 0xff) == SQLITE_CONSTRAINT && std::string(e.what()).find("UNIQUE") != std::string::npos)
      fail(AppError::conflict(kDuplicateName));
    throw;
  }
}

// The built-in flag of a source; NotFound when there is none.
bool read_builtin(Connection& c, const std::string& id) {
  auto st = c.prepare("SELECT is_builtin FROM lead_sources WHERE id = ?1 AND workspace_id = 'local'");
  st.bind_all(id);
  if (!st.step()) fail(AppError::not_found());
  return st.boolean(0);
}

}  // namespace

ojson to_json(const LeadSourceDto& s) {
  return ojson{{"id", s.id},
               {"name", s.name},
               {"sourceKey", or_null(s.source_key)},
               {"isBuiltin", s.is_builtin},
               {"isArchived", s.is_archived}};
}

Result<std::vector<LeadSourceDto>> LeadCaptureService::list_sources(bool include_archived) {
  return state.db.with([&](Connection& c) {
    // Binding include_archived as true makes the filter pass every row. Active sources come first,
    // then built-ins, then names ignoring case, with id as the final tiebreak so the order is
    // stable.
    auto st = c.prepare(std::string("SELECT ") + kColumns +
                        " FROM lead_sources WHERE workspace_id = 'local' AND (?1 OR archived_at IS NULL) "
                        "ORDER BY archived_at IS NOT NULL, is_builtin DESC, name COLLATE NOCASE, id");
    st.bind_all(include_archived);
    std::vector<LeadSourceDto> out;
    while (st.step()) out.push_back(read_source(st));
    return out;
  });
}

Result<LeadSourceDto> LeadCaptureService::source_by_id(const std::string& id) {
  return state.db.with([&](Connection& c) {
    auto st = c.prepare(std::string("SELECT ") + kColumns + " FROM lead_sources WHERE id = ?1 AND workspace_id = 'local'");
    st.bind_all(id);
    if (!st.step()) fail(AppError::not_found());
    return read_source(st);
  });
}

Result<LeadSourceDto> LeadCaptureService::save_source(const SaveLeadSourceInput& in) {
  std::string name = trim_unicode(in.name);
  if (name.empty() || count_chars(name) > kMaxName)
    return AppError::validation("lead source name must contain 1 to 80 characters");
  int64_t now = state.now_ms();
  auto saved = state.db.with([&](Connection& c) {
    Transaction tx(c);
    // Only active sources are compared, ignoring case. ?2 is the id being renamed; it is NULL on
    // create, so no row is excluded then. An archived source with the same name in another case
    // passes here, while an exact-name clash with it is caught by write_name.
    bool taken = c.scalar(
                     "SELECT EXISTS(SELECT 1 FROM lead_sources WHERE workspace_id = 'local' AND archived_at IS NULL "
                     "AND name = ?1 COLLATE NOCASE AND (?2 IS NULL OR id <> ?2))",
                     name, in.id) != 0;
    if (taken) fail(AppError::conflict(kDuplicateName));
    std::string id;
    if (!in.id) {
      // The 100-source limit is counted only on create. A rename also clears archived_at and so
      // can restore an archived source without passing this count.
      if (c.scalar("SELECT count(*) FROM lead_sources WHERE workspace_id = 'local' AND archived_at IS NULL") >=
          kMaxActiveSources)
        fail(AppError::validation("lead sources are limited to 100 active entries"));
      id = new_uuid_v7();
      write_name([&] {
        return c.execute(
            "INSERT INTO lead_sources(id, workspace_id, name, is_builtin, created_at, updated_at) "
            "VALUES(?1, 'local', ?2, 0, ?3, ?3)",
            id, name, now);
      });
    } else {
      id = *in.id;
      // read_builtin also fails with NotFound when the id is not a local source, so the UPDATE
      // below runs only for an existing row.
      if (read_builtin(c, id)) fail(AppError::conflict("built-in lead sources cannot be renamed"));
      write_name([&] {
        return c.execute(
            "UPDATE lead_sources SET name = ?1, archived_at = NULL, updated_at = ?2 "
            "WHERE id = ?3 AND workspace_id = 'local'",
            name, now, id);
      });
    }
    audit(c, "lead_source.saved", id, now);
    tx.commit();
    return id;
  });
  // The event and the read-back run only after a successful commit, outside the database call.
  if (!saved.ok()) return saved.error();
  state.events.contacts_changed(state);
  return source_by_id(saved.value());
}

Result<void> LeadCaptureService::archive_source(const LeadSourceActionInput& in) {
  if (!in.confirmed) return AppError::validation("lead source archival requires confirmation");
  int64_t now = state.now_ms();
  auto done = state.db.with([&](Connection& c) {
    Transaction tx(c);
    // Archiving a source that is already archived overwrites archived_at with the current time.
    if (read_builtin(c, in.id)) fail(AppError::conflict("built-in lead sources cannot be archived"));
    c.execute("UPDATE lead_sources SET archived_at = ?1, updated_at = ?1 WHERE id = ?2 AND workspace_id = 'local'", now,
              in.id);
    audit(c, "lead_source.archived", in.id, now);
    tx.commit();
  });
  if (!done.ok()) return done.error();
  state.events.contacts_changed(state);
  return {};
}
