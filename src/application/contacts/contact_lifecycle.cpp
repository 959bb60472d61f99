// Archiving, trashing, restoring and deleting contacts, one or many at once.
#include <unordered_set>

#include "application/contacts/contact_service.h"
#include "application/contacts/contact_validation.h"
#include "common/uuid.h"

namespace contacts {

namespace {

// Builds numbered SQLite parameters, for example n=3 gives "?1,?2,?3" and n=0 gives an empty
// string. Callers bind the ids to 1..n, so any extra parameter starts at n+1.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 1; i <= n; ++i) {
    if (i > 1) out += ",";
    out += "?" + std::to_string(i);
  }
  return out;
}

}  // namespace

// A single EXISTS query covers all ids. A deal on any one of them fails the whole call with a
// conflict. An empty list runs no query.
void ensure_no_deal_history(Connection& c, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  Statement st = c.prepare("SELECT EXISTS(SELECT 1 FROM deals WHERE contact_id IN (" + placeholders(ids.size()) + "))");
  for (size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
  if (st.step() && st.i64(0) != 0)
    fail(AppError::conflict("contacts with deal history must be archived instead of permanently deleted"));
}

// The size is checked before duplicates are dropped. ["a","b","a"] becomes ["a","b"] in first-seen
// order. One invalid id rejects the whole list.
Result<std::vector<std::string>> validate_bulk_ids(const std::vector<std::string>& ids) {
  if (ids.empty() || ids.size() > 500) return AppError::validation("bulk contact actions require 1 to 500 records");
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids) {
    if (!is_valid_record_id(id)) return AppError::validation("invalid contact identifier");
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

// Only restore skips confirmation. Archive also clears deleted_at, so archiving a trashed contact
// moves it to the archive. Trash leaves archived_at as it is. The update and the audit row commit
// together, and events fire only after success. The contact is then read back fresh.
Result<ContactDto> ContactService::change_lifecycle(const ContactActionInput& in, const std::string& action) {
  if (!is_valid_record_id(in.contact_id)) return AppError::validation("invalid contact identifier");
  if (action != "restore" && !in.confirmed)
    return AppError::validation("contact lifecycle change requires confirmation");
  int64_t now = state_.now_ms();
  auto changed = state_.db.with([&](Connection& c) {
    ensure_contact_exists(c, in.contact_id);
    Transaction tx(c);
    const char* sql = nullptr;
    const char* event = nullptr;
    if (action == "archive") {
      sql = "UPDATE contacts SET archived_at = ?1, deleted_at = NULL, updated_at = ?1 WHERE id = ?2";
      event = "contact.archived";
    } else if (action == "trash") {
      sql = "UPDATE contacts SET deleted_at = ?1, updated_at = ?1 WHERE id = ?2";
      event = "contact.trashed";
    } else if (action == "restore") {
      sql = "UPDATE contacts SET archived_at = NULL, deleted_at = NULL, updated_at = ?1 WHERE id = ?2";
      event = "contact.restored";
    } else {
      // An unrecognised action is an internal error, not a validation error, and it is raised
      // before anything is written.
      fail(AppError::internal("invalid lifecycle action"));
    }
    c.execute(sql, now, in.contact_id);
    insert_audit(c, event, in.contact_id, now);
    tx.commit();
  });
  if (!changed) return changed.error();
  state_.events.contacts_changed(state_);
  return get_contact(in.contact_id);
}

Result<void> ContactService::permanently_delete_contact(const ContactActionInput& in) {
  if (!is_valid_record_id(in.contact_id)) return AppError::validation("invalid contact identifier");
  if (!in.confirmed) return AppError::validation("permanent contact deletion requires confirmation");
  auto deleted = state_.db.with([&](Connection& c) {
    ensure_contact_exists(c, in.contact_id);
    // A contact with any deal history cannot be deleted here; only archiving is left.
    ensure_no_deal_history(c, {in.contact_id});
    int64_t now = state_.now_ms();
    Transaction tx(c);
    c.execute("DELETE FROM contacts WHERE id = ?1", in.contact_id);
    insert_audit(c, "contact.permanently_deleted", in.contact_id, now);
    tx.commit();
  });
  if (!deleted) return deleted.error();
  state_.events.contacts_changed(state_);
  return {};
}

Result<BulkActionResult> ContactService::bulk_action(const BulkContactActionInput& in) {
  std::vector<std::string> ids = PV_TRY(validate_bulk_ids(in.contact_ids));
  if (!in.confirmed) return AppError::validation("bulk contact changes require confirmation");
  std::string head;
  // The timestamp parameter comes after the ids. With 3 ids, the ids are ?1 to ?3 and the time is
  // ?4. A delete has no time parameter and none is bound.
  if (in.action == "archive") head = "UPDATE contacts SET archived_at = ?" + std::to_string(ids.size() + 1) +
                                     ", deleted_at = NULL, updated_at = ?" + std::to_string(ids.size() + 1);
  else if (in.action == "restore") head = "UPDATE contacts SET archived_at = NULL, deleted_at = NULL, updated_at = ?" +
                                          std::to_string(ids.size() + 1);
  else if (in.action == "trash") head = "UPDATE contacts SET deleted_at = ?" + std::to_string(ids.size() + 1) +
                                        ", updated_at = ?" + std::to_string(ids.size() + 1);
  else if (in.action == "delete") head = "DELETE FROM contacts";
  else return AppError::validation("invalid bulk contact action");
  int64_t now = state_.now_ms();
  auto done = state_.db.with([&](Connection& c) {
    // The deal check runs before the transaction opens, so a conflict changes nothing.
    if (in.action == "delete") ensure_no_deal_history(c, ids);
    Transaction tx(c);
    Statement st = c.prepare(head + " WHERE workspace_id = 'local' AND id IN (" + placeholders(ids.size()) + ")");
    for (size_t i = 0; i < ids.size(); ++i) st.bind(static_cast<int>(i + 1), ids[i]);
    if (in.action != "delete") st.bind(static_cast<int>(ids.size() + 1), now);
    st.run();
    // affected counts only rows actually changed. Ids that are missing or outside the 'local'
    // workspace are not counted.
    BulkActionResult r{static_cast<uint64_t>(c.changes())};
    // No single contact owns a bulk action, so the audit row gets a fresh id and stores the count.
    insert_audit(c, "contact.bulk_" + in.action, new_uuid_v7(), now, {{"count", r.affected}});
    tx.commit();
    return r;
  });
  if (!done) return done.error();
  state_.events.contacts_changed(state_);
  return done;
}

}  // namespace contacts
