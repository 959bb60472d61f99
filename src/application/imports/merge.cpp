// Contact merge: one contact folded into another in one transaction.
#include <set>

#include "application/imports/import_service.h"
#include "common/uuid.h"

namespace imports {

namespace {

// The only names the caller may pick. Each one except custom_fields is spliced into SQL as a
// column name, so no other text can reach those statements. custom_fields selects the custom-value
// upsert instead.
const char* const kMergeFields[] = {"first_name",    "last_name",          "email",
                                    "company",       "job_title",          "birthday",
                                    "customer_type", "preferred_language", "custom_fields"};

bool is_merge_field(const std::string& f) {
  for (const char* k : kMergeFields)
    if (f == k) return true;
  return false;
}

// True only for a contact of the local workspace that is neither deleted nor merged away.
bool active_unmerged(Connection& c, const std::string& id) {
  return c.scalar(
             "SELECT count(*) FROM contacts WHERE id=?1 AND workspace_id='local' AND deleted_at IS NULL "
             "AND merged_into_contact_id IS NULL",
             id) > 0;
}

// Moves the source's membership rows to the target; returns how many the target gained.
int64_t move_join_rows(Connection& c, const std::string& table, const std::string& key, const std::string& time_col,
                       const std::string& target, const std::string& source, int64_t now) {
  // Memberships the target already has are skipped. For example, with source tags {A,B} and target
  // tags {B}, only A is inserted, with the time column set to now, and the count is 1.
  int64_t gained = c.execute("INSERT OR IGNORE INTO " + table + "(contact_id," + key + "," + time_col + ") SELECT ?1," +
                                 key + ",?3 FROM " + table + " WHERE contact_id=?2 AND " + key + " NOT IN (SELECT " +
                                 key + " FROM " + table + " WHERE contact_id=?1)",
                             target, source, now);
  // The source loses every membership, including those the target already had.
  c.execute("DELETE FROM " + table + " WHERE contact_id=?1", source);
  return gained;
}

// Re-points the records that name the source; returns how many rows changed.
int64_t move_contact_references(Connection& c, const std::string& target, const std::string& source) {
  int64_t changed = 0;
  // These tables point at the contact through contact_id; notes use entity_type and entity_id
  // instead.
  for (const char* table : {"conversations", "followups", "tasks", "deals", "consent_records", "suppression_entries",
                            "autoreply_executions"})
    changed += c.execute(std::string("UPDATE ") + table + " SET contact_id=?1 WHERE contact_id=?2", target, source);
  changed +=
      c.execute("UPDATE notes SET entity_id=?1 WHERE workspace_id='local' AND entity_type='contact' AND entity_id=?2",
                target, source);
  return changed;
}

}  // namespace

Result<ojson> ImportService::merge(const MergeContactsInput& in) {
  if (!is_valid_import_id(in.target_contact_id) || !is_valid_import_id(in.source_contact_id))
    return AppError::validation("invalid identifier");
  // Merging a contact into itself is refused before the database is touched.
  if (in.target_contact_id == in.source_contact_id)
    return AppError::validation("merge source and target must be different");
  if (!in.confirmed) return AppError::validation("contact merge requires confirmation");
  // Unknown or repeated picks are refused; ["email","email"], for example, is a validation error.
  std::set<std::string> seen;
  for (const auto& f : in.use_source_fields)
    if (!is_merge_field(f) || !seen.insert(f).second) return AppError::validation("invalid merge field selection");
  const std::string& target = in.target_contact_id;
  const std::string& source = in.source_contact_id;
  int64_t now = state_.now_ms();

  auto moved = PV_TRY(state_.db.with([&](Connection& c) {
    Transaction tx(c);
    // Both contacts are checked inside the same transaction that writes the merge.
    if (!active_unmerged(c, target) || !active_unmerged(c, source))
      fail(AppError::conflict("both contacts must be active and unmerged"));
    for (const auto& f : in.use_source_fields) {
      if (f == "custom_fields") continue;
      // f is one of the listed column names, never the caller's own text.
      c.execute("UPDATE contacts SET " + f + "=(SELECT " + f + " FROM contacts WHERE id=?2) WHERE id=?1", target,
                source);
    }
    // The display name is rebuilt from names that may have just been copied, unless it was set by
    // hand. The trim drops the joining space when one part is empty, so "Ana" with an empty last
    // name gives "Ana".
    c.execute(
        "UPDATE contacts SET display_name=CASE WHEN display_name_custom=1 THEN display_name "
        "ELSE trim(first_name || ' ' || last_name, ' ') END, updated_at=?2 WHERE id=?1",
        target, now);
    int64_t n = move_join_rows(c, "contact_tags", "tag_id", "created_at", target, source, now);
    n += move_join_rows(c, "customer_list_members", "list_id", "added_at", target, source, now);
    // When custom_fields was picked, the source's values overwrite the target's. Otherwise the
    // target keeps its own values and gains only the definitions it lacks.
    bool replace_custom = seen.count("custom_fields") > 0;
    c.execute(
        std::string("INSERT INTO contact_custom_field_values(contact_id,field_definition_id,value_json,"
                    "updated_at) SELECT ?1,field_definition_id,value_json,?3 FROM contact_custom_field_values "
                    "WHERE contact_id=?2 ON CONFLICT(contact_id,field_definition_id) DO ") +
            (replace_custom ? "UPDATE SET value_json=excluded.value_json,updated_at=excluded.updated_at" : "NOTHING"),
        target, source, now);
    // The moved count covers memberships gained and references re-pointed; custom values and
    // identifiers are not counted.
    n += move_contact_references(c, target, source);
    // Identifiers the target lacks move over as they are (re-pointed, not
    // copied: a copy would meet the source's own row in the identifiers'
    // unique key and undo the whole merge); the rest go with the source.
    c.execute(
        "UPDATE contact_identifiers SET contact_id=?1,is_primary=0,created_at=?3 WHERE contact_id=?2 AND NOT EXISTS ("
        "SELECT 1 FROM contact_identifiers t WHERE t.contact_id=?1 "
        "AND t.identifier_type=contact_identifiers.identifier_type "
        "AND t.normalized_value=contact_identifiers.normalized_value)",
        target, source, now);
    // What is left is the source's identifiers that the target already holds.
    c.execute("DELETE FROM contact_identifiers WHERE contact_id=?1", source);
    // The source keeps any earlier archive or delete time; coalesce fills in now only where none
    // was set.
    c.execute(
        "UPDATE contacts SET merged_into_contact_id=?1,archived_at=coalesce(archived_at,?3),"
        "deleted_at=coalesce(deleted_at,?3),updated_at=?3 WHERE id=?2",
        target, source, now);
    // History stores the picked fields as given, together with the moved count.
    c.execute(
        "INSERT INTO contact_merge_history(id,workspace_id,target_contact_id,source_contact_id,source_fields_json,"
        "moved_counts_json,occurred_at) VALUES(?1,'local',?2,?3,?4,?5,?6)",
        new_uuid_v7(), target, source, nlohmann::json(in.use_source_fields).dump(),
        nlohmann::json{{"movedRecords", n}}.dump(), now);
    insert_audit(c, "contact.merged", "contact", target, now, {{"movedRecords", n}, {"sourceContactId", source}});
    // The source gets its own audit event that points to the target.
    insert_audit(c, "contact.merged_into", "contact", source, now, {{"targetContactId", target}});
    tx.commit();
    return n;
  }));
  // Raised after the database block has finished, outside the transaction.
  state_.events.contacts_changed(state_);
  return ojson{{"targetContactId", target}, {"sourceContactId", source}, {"movedRecords", moved}};
}

}  // namespace imports
