// Custom field definitions: listing, saving, deactivating, reactivating, deleting.
#include <re2/re2.h>

#include <unordered_set>

#include "application/audit/audit_writer.h"
#include "application/contacts/contact_service.h"
#include "application/core/batched_writes.h"
#include "application/contacts/contact_validation.h"
#include "application/contacts/custom_values.h"
#include "application/contacts/text_rules.h"
#include "common/uuid.h"

namespace contacts {

namespace {

// map_definition reads these columns by position, so their order must stay as listed, with
// options_json at index 4.
constexpr const char* kDefinitionColumns =
    "SELECT id, field_key, label, field_type, options_json, sort_order, is_active "
    "FROM contact_custom_field_definitions";

bool is_field_type(std::string_view t) {
  return t == "text" || t == "number" || t == "boolean" || t == "date" || t == "single_select" ||
         t == "multi_select";
}

// options_json must be a JSON array of strings; anything else is a column
// conversion failure, reported as a database error.
std::vector<std::string> options_column(const std::string& text) {
  // A parse error, a non-array value, or any non-string element all end in the same DbError. For
  // ["a",1], the loop stops at 1, so out holds 1 of 2 elements and the function throws.
  try {
    ojson parsed = ojson::parse(text);
    if (parsed.is_array()) {
      std::vector<std::string> out;
      for (const auto& el : parsed) {
        if (!el.is_string()) break;
        out.push_back(el.get<std::string>());
      }
      if (out.size() == parsed.size()) return out;
    }
  } catch (const std::exception&) {
  }
  throw DbError(SQLITE_MISMATCH, "column 4 is not a JSON array of strings");
}

CustomFieldDefinitionDto map_definition(const Statement& row) {
  CustomFieldDefinitionDto d;
  // Options are parsed first, so a bad column fails before any other field is read.
  auto parsed = options_column(row.text(4));
  d.id = row.text(0);
  d.field_key = row.text(1);
  d.label = row.text(2);
  d.field_type = row.text(3);
  d.options = std::move(parsed);
  d.sort_order = row.i64(5);
  d.is_active = row.i64(6) != 0;
  return d;
}

CustomFieldDefinitionDto read_definition(Connection& c, const std::string& id) {
  Statement st = c.prepare(std::string(kDefinitionColumns) + " WHERE id = ?1 AND workspace_id = 'local'");
  st.bind(1, id);
  if (!st.step()) fail(AppError::not_found());
  return map_definition(st);
}

// Only type, entity, id and time are set on the event.
void insert_field_audit(Connection& c, const char* event_type, const std::string& id, int64_t at) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = "contact_custom_field";
  e.entity_id = id;
  e.occurred_at = at;
  write_audit(c, e);
}

// Checks and normalises a definition before anything is written.
Result<void> check_definition(SaveCustomFieldDefinitionInput& in) {
  // The key is lowercased before matching, so "Vip_Level" becomes "vip_level" and passes. It must
  // start with a letter and has at most 40 characters.
  static const RE2 kKey("^[a-z][a-z0-9_]{0,39}$");
  in.field_key = ascii_lower(trim_unicode(in.field_key));
  in.label = std::string(trim_unicode(in.label));
  in.field_type = std::string(trim_unicode(in.field_type));
  if (!RE2::FullMatch(in.field_key, kKey))
    return AppError::validation("custom field key must use lowercase letters, digits, and underscores");
  size_t label_len = char_count(in.label);
  // The limit applies after trimming and is counted in characters.
  if (label_len < 1 || label_len > 80) return AppError::validation("custom field label must contain 1 to 80 characters");
  if (!is_field_type(in.field_type)) return AppError::validation("invalid custom field type");
  // Select types need at least one option, and every other type must have none.
  bool select = in.field_type == "single_select" || in.field_type == "multi_select";
  if (!select && !in.options.empty()) return AppError::validation("only select custom fields accept options");
  if (select && in.options.empty()) return AppError::validation("select custom fields require options");
  // Up to 50 options, each non-blank and at most 80 characters. Options are stored as given,
  // untrimmed.
  if (in.options.size() > 50) return AppError::validation("custom field options are invalid");
  for (const auto& o : in.options)
    if (trim_unicode(o).empty() || char_count(o) > 80) return AppError::validation("custom field options are invalid");
  // Duplicates are found on the trimmed lowercase form, so "Gold" and " gold" clash.
  std::unordered_set<std::string> seen;
  for (const auto& o : in.options)
    if (!seen.insert(unicode_lower(trim_unicode(o))).second)
      return AppError::validation("custom field options must be unique");
  return {};
}

}  // namespace

Result<std::vector<CustomFieldDefinitionDto>> ContactService::list_custom_field_definitions(bool include_inactive) {
  return state_.db.read([&](Connection& c) {
    // When include_inactive binds as 1, the condition lets inactive rows through. id breaks ties
    // so that equal orders and labels still list in a stable order.
    Statement st = c.prepare(std::string(kDefinitionColumns) +
                             " WHERE workspace_id = 'local' AND (?1 = 1 OR is_active = 1) "
                             "ORDER BY sort_order, label COLLATE NOCASE, id");
    st.bind(1, include_inactive);
    std::vector<CustomFieldDefinitionDto> out;
    while (st.step()) out.push_back(map_definition(st));
    return out;
  });
}

Result<CustomFieldDefinitionDto> ContactService::save_custom_field_definition(
    const SaveCustomFieldDefinitionInput& input) {
  // A copy, because check_definition rewrites its argument.
  SaveCustomFieldDefinitionInput in = input;
  PV_TRY_VOID(check_definition(in));
  std::string options_json = ojson(in.options).dump();
  int64_t now = state_.now_ms();
  auto saved = state_.db.with([&](Connection& c) {
    // The write, the read-back and the audit event are committed together, and commit is reached
    // only when all of them succeed.
    Transaction tx(c);
    std::string id;
    if (in.id) {
      id = *in.id;
      if (!is_valid_record_id(id)) fail(AppError::validation("invalid contact identifier"));
      Statement cur = c.prepare(
          "SELECT field_type, field_key FROM contact_custom_field_definitions WHERE id = ?1 AND workspace_id = 'local'");
      cur.bind(1, id);
      if (!cur.step()) fail(AppError::not_found());
      std::string stored_type = cur.text(0);
      // A key never changes once the definition is created.
      if (cur.text(1) != in.field_key)
        fail(AppError::validation("custom field keys cannot be changed after creation"));
      // The type may change only while no contact holds a value for this field.
      if (stored_type != in.field_type &&
          c.scalar("SELECT count(*) FROM contact_custom_field_values WHERE field_definition_id = ?1", id) > 0)
        fail(AppError::conflict("a custom field with saved values cannot change type"));
      // Saving an existing definition also makes it active again.
      c.execute(
          "UPDATE contact_custom_field_definitions SET label = ?1, field_type = ?2, options_json = ?3, "
          "sort_order = ?4, is_active = 1 WHERE id = ?5 AND workspace_id = 'local'",
          in.label, in.field_type, options_json, in.sort_order, id);
    } else {
      // Only creation checks the limit, and inactive definitions are not counted toward the 100.
      if (c.scalar("SELECT count(*) FROM contact_custom_field_definitions WHERE workspace_id = 'local' "
                   "AND is_active = 1") >= 100)
        fail(AppError::conflict("the custom contact field limit has been reached"));
      id = new_uuid_v7();
      // validation_json always starts as an empty object.
      c.execute(
          "INSERT INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, options_json, "
          "validation_json, sort_order, is_active) VALUES (?1, 'local', ?2, ?3, ?4, ?5, '{}', ?6, 1)",
          id, in.field_key, in.label, in.field_type, options_json, in.sort_order);
    }
    // Read back so the caller gets the stored form, with options parsed from the column.
    CustomFieldDefinitionDto d = read_definition(c, id);
    insert_field_audit(c, "contact_custom_field.saved", id, now);
    tx.commit();
    return d;
  });
  // Listeners are told only after the transaction succeeded.
  if (!saved) return saved.error();
  state_.events.contacts_changed(state_);
  return saved;
}

Result<void> ContactService::deactivate_custom_field_definition(const ContactActionInput& in) {
  if (!is_valid_record_id(in.contact_id)) return AppError::validation("invalid contact identifier");
  if (!in.confirmed) return AppError::validation("custom field removal requires confirmation");
  auto done = state_.db.with([&](Connection& c) {
    Transaction tx(c);
    // Only an active row matches, so deactivating a field that is already inactive gives
    // not_found.
    if (c.execute("UPDATE contact_custom_field_definitions SET is_active = 0 "
                  "WHERE id = ?1 AND workspace_id = 'local' AND is_active = 1",
                  in.contact_id) == 0)
      fail(AppError::not_found());
    insert_field_audit(c, "contact_custom_field.deactivated", in.contact_id, state_.now_ms());
    tx.commit();
  });
  if (!done) return done.error();
  state_.events.contacts_changed(state_);
  return {};
}

// Unlike deactivation, this needs no confirmation and writes no audit event; it matches only
// inactive rows.
Result<void> ContactService::restore_custom_field_definition(const std::string& id) {
  if (!is_valid_record_id(id)) return AppError::validation("invalid contact identifier");
  auto done = state_.db.with([&](Connection& c) {
    if (c.execute("UPDATE contact_custom_field_definitions SET is_active = 1 "
                  "WHERE id = ?1 AND workspace_id = 'local' AND is_active = 0",
                  id) == 0)
      fail(AppError::not_found());
  });
  if (!done) return done.error();
  state_.events.contacts_changed(state_);
  return {};
}

Result<void> ContactService::permanently_delete_custom_field_definition(const ContactActionInput& in) {
  if (!is_valid_record_id(in.contact_id)) return AppError::validation("invalid contact identifier");
  if (!in.confirmed) return AppError::validation("permanent custom field deletion requires confirmation");
  // Confirms the definition exists before any values are removed.
  PV_TRY_VOID(state_.db.with([&](Connection& c) {
    if (c.scalar("SELECT EXISTS(SELECT 1 FROM contact_custom_field_definitions WHERE id = ?1 AND "
                 "workspace_id = 'local')",
                 in.contact_id) == 0)
      fail(AppError::not_found());
  }));
  // A field every contact holds has a million values: they go first, in
  // batches, while the field stays. A run stopped part way leaves the field
  // with fewer values, and deleting it again takes the rest.
  auto values = PV_TRY(delete_owned_rows_in_batches(state_, "contact_custom_field_values", "field_definition_id",
                                                    "contact_id", in.contact_id));
  // If the run stops part way, listeners are told only when some values were actually removed.
  if (values.end == BatchedEnd::Stopped) {
    if (values.rows > 0) state_.events.contacts_changed(state_);
    return AppError::internal("Deleting the field stopped because Parlivo is closing; delete it again to finish.");
  }
  // A separate call from the value deletion; it gives not_found if the definition disappeared in
  // between.
  auto done = state_.db.with([&](Connection& c) {
    if (c.execute("DELETE FROM contact_custom_field_definitions WHERE id = ?1 AND workspace_id = 'local'",
                  in.contact_id) == 0)
      fail(AppError::not_found());
  });
  if (!done) return done.error();
  state_.events.contacts_changed(state_);
  return {};
}

}  // namespace contacts
