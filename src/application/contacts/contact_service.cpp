// Creating, reading, listing and updating contacts.
#include "application/contacts/contact_service.h"

#include <sqlite3.h>

#include <algorithm>

#include "application/audit/audit_writer.h"
#include "application/contacts/contact_list_query.h"
#include "application/contacts/contact_select.h"
#include "application/contacts/contact_validation.h"
#include "application/contacts/custom_values.h"
#include "application/contacts/text_rules.h"
#include "common/uuid.h"

namespace contacts {

namespace {

ContactDto read_contact(Connection& c, const std::string& id) {
  Statement st = c.cached(std::string(kContactSelect) + " WHERE c.id = ?1 AND c.workspace_id = 'local'");
  st.bind(1, id);
  if (!st.step()) fail(AppError::not_found());
  ContactDto d = map_contact_row(st);
  d.custom_fields = load_contact_custom_values(c, id);
  return d;
}

void insert_primary_phone(Connection& c, const std::string& contact_id, const ValidatedContact& v, int64_t now) {
  c.execute(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, country_code, "
      "is_primary, created_at) VALUES (?1, ?2, 'phone', ?3, ?4, ?5, 1, ?6)",
      new_uuid_v7(), contact_id, v.raw_phone, v.normalized_phone, v.country_calling_code, now);
}

}  // namespace

void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_id, int64_t at,
                  const nlohmann::json& summary) {
  AuditEvent e;
  e.event_type = event_type;
  e.entity_type = "contact";
  e.entity_id = entity_id;
  e.occurred_at = at;
  e.summary = summary;
  write_audit(c, e);
}

Result<ContactDto> ContactService::create_contact(const CreateContactInput& in) {
  auto created = state_.db.with([&](Connection& c) {
    int64_t now = state_.now_ms();
    ValidatedContact v = validate_contact(c, std::nullopt, in, utc_day_of(now));
    if (!v.allow_duplicate) {
      ensure_phone_available(c, v.normalized_phone, std::nullopt);
      ensure_email_available(c, v.email, std::nullopt);
    }
    std::string id = new_uuid_v7();
    Transaction tx(c);
    c.execute(
        "INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, company, job_title, email, "
        "country_code, preferred_language, birthday, customer_type, lifetime_value_minor, currency_code, "
        "consent_state, source_id, created_at, updated_at, display_name_custom, address, postal_code, country_name, "
        "country_iso_code, language_code, tax_number, contact_notes, is_incomplete) VALUES (?1, 'local', ?2, ?3, ?4, "
        "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, 0)",
        id, v.first_name, v.last_name, v.display_name, v.company, v.job_title, v.email, v.country_calling_code,
        v.preferred_language, v.birthday, v.customer_type, v.lifetime_value_minor, v.currency_code, v.consent_state,
        v.source_id, now, v.display_name_custom, v.address, v.postal_code, v.country_name, v.country_iso_code,
        v.language_code, v.tax_number, v.notes);
    insert_primary_phone(c, id, v, now);
    replace_custom_values(c, id, v.custom_fields, now);
    insert_audit(c, "contact.created", id, now);
    tx.commit();
    return id;
  });
  if (!created) return created.error();
  state_.events.contacts_changed(state_);
  return get_contact(created.value());
}

Result<ContactDto> ContactService::get_contact(const std::string& id) {
  if (!is_valid_record_id(id)) return AppError::validation("invalid contact identifier");
  return state_.db.read([&](Connection& c) { return read_contact(c, id); });
}

// The page is found in three steps: the total, the ids of the page, then the
// full record of each of those contacts, so the phone, tags, names and custom
// values are read for the page only and never for every match of a search.
//
// The total of an unsearched list (exact filters only) is a sum over the
// per-view counts the contact triggers keep. A search reads its hits (rowids)
// once and hands them to the count and the page as a JSON array: matching the
// full-text query costs more than anything else the list does, and it used to
// be matched for the count and again for the page. The active view without
// other filters takes its total from the hits themselves; other views and
// filters count the hits through the narrow lifecycle index. The page walks the
// view's sort-order index and stops at the page when the matches are dense
// enough for that walk to be short; sparse matches are read directly and sorted.
Result<ContactPage> ContactService::list_contacts(const ContactQuery& q) {
  ListPlan plan = PV_TRY(plan_contact_list(q));
  return state_.db.read([&](Connection& c) {
    std::vector<int64_t> rowids;  // the search hits, ascending and distinct
    std::string hits;             // ?14: the same as a JSON array, made when a statement needs it
    // Statements name only the parameters they use; SQLite sizes the parameter
    // list by the highest number named, so unused lower numbers are simply bound.
    auto bind = [&](Statement& st) {
      int n = sqlite3_bind_parameter_count(st.raw());
      auto put = [&](int i, const auto& v) {
        if (i <= n) st.bind(i, v);
      };
      put(1, plan.consent);
      put(2, plan.calling_code);
      put(3, plan.source_id);
      put(4, plan.search_present);
      put(5, plan.fts);
      put(6, plan.digit_pattern);
      put(7, plan.raw_pattern);
      put(8, plan.filter_value);
      put(9, plan.filter_pattern);
      put(10, plan.definition_id);
      put(11, static_cast<int64_t>(plan.page_size));
      put(12, plan.offset);
      put(13, plan.identifier_fragments);
      put(14, hits);
      put(15, plan.without_tag_id);
      put(16, plan.tag_ids_json);
      put(17, plan.consent_states_json);
    };
    auto scalar = [&](const std::string& sql) {
      Statement st = c.cached(sql);
      bind(st);
      return st.step() ? st.i64(0) : int64_t{0};
    };
    std::string view_counts = "SELECT coalesce(sum(contact_count), 0) FROM contact_list_counts WHERE workspace_id = 'local'";
    switch (plan.view) {
      case ListView::All: break;
      case ListView::Active: view_counts += " AND lifecycle = 'active'"; break;
      case ListView::Archived: view_counts += " AND lifecycle = 'archived'"; break;
      case ListView::Deleted: view_counts += " AND lifecycle = 'deleted'"; break;
    }
    int64_t in_view = scalar(view_counts);

    ContactPage page;
    page.page = plan.page;
    page.page_size = plan.page_size;
    // The per-lifecycle counts know consent, country and source, not tags.
    bool exact_filters_only =
        !plan.search_present && !plan.variable_filter && plan.without_tag_id.empty() && plan.tag_ids_json.empty();
    if (exact_filters_only && plan.filter_clause.empty()) {
      page.total = in_view;
    } else if (exact_filters_only) {
      std::string sql = view_counts;
      if (!plan.consent.empty()) sql += " AND consent_state = ?1";
      if (!plan.consent_states_json.empty()) sql += " AND consent_state IN (SELECT value FROM json_each(?17))";
      if (!plan.calling_code.empty()) sql += " AND country_code = ?2";
      if (!plan.source_id.empty()) sql += " AND source_id = ?3";
      page.total = scalar(sql);
    } else {
      bool counted = false;
      if (plan.search_present) {
        // The full-text index holds exactly the live contacts under their own
        // rowids, so in the active view without other filters the distinct hits
        // (owners of matching identifiers limited to live local contacts) are the
        // total, as long as every live contact is in the local workspace.
        bool active_alone = plan.view == ListView::Active && plan.filter_clause.empty() &&
                            scalar("SELECT NOT EXISTS (SELECT 1 FROM contact_list_counts WHERE workspace_id <> 'local' "
                                   "AND lifecycle = 'active' AND contact_count > 0)") != 0;
        Statement found = c.cached(search_hits_sql(plan, active_alone));
        bind(found);
        while (found.step()) rowids.push_back(found.i64(0));
        found.reset();
        // Full-text hits come in rowid order; only identifier owners follow out of it.
        if (!std::is_sorted(rowids.begin(), rowids.end())) std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        if (active_alone || rowids.empty()) {
          page.total = static_cast<int64_t>(rowids.size());
          counted = true;
        }
      }
      if (!counted) {
        // The lifecycle index ends with the rowid: an active-view search hit is
        // tested by one seek in it, an archived or trash view by a walk over its
        // own (usually few) entries.
        std::string from =
            plan.view == ListView::All ? "contacts c" : "contacts c INDEXED BY idx_contacts_list_lifecycle";
        if (plan.search_present) hits = hits_json(rowids);
        page.total = scalar("SELECT count(*) FROM " + from + " WHERE " + list_condition(plan, false));
      }
    }

    std::vector<std::string> page_ids;
    if (page.total > 0 && plan.offset < page.total) {
      const char* index = order_index(plan);
      bool walk = false;
      // Entries the walk passes before the page ends, at the matches' density,
      // against reading every match's row and sorting them. A search alone is
      // tested on the index entry itself (some 40 times cheaper than reading a
      // row); other filters read the row of each entry passed.
      double total = static_cast<double>(page.total);
      double reach = (static_cast<double>(plan.offset) + plan.page_size) * static_cast<double>(in_view) / total;
      if (index) {
        walk = plan.filter_clause.empty() ? reach <= 40.0 * total : reach <= std::max(20000.0, total);
      }
      bool walked = false;
      if (walk && plan.search_present && plan.filter_clause.empty()) {
        // A search alone is tested here on each index entry against the hits in
        // memory: no set is built in SQLite for the walk, which for a common word
        // costs more than the walk itself. The walk is bounded at a multiple of its
        // expected length; hits bunched further down the order than their density
        // suggests fall back to the walk below.
        int64_t budget = static_cast<int64_t>(std::min(3.0 * reach + plan.page_size, 1e15));
        Statement entries = c.cached(index_walk_sql(plan, index));
        entries.bind(1, budget);
        int64_t passed = 0;
        int64_t skipped = 0;
        while (page_ids.size() < plan.page_size && entries.step()) {
          ++passed;
          if (!std::binary_search(rowids.begin(), rowids.end(), entries.i64(0))) continue;
          if (skipped < plan.offset) {
            ++skipped;
            continue;
          }
          page_ids.push_back(entries.text(1));
        }
        walked = page_ids.size() == plan.page_size || passed < budget;
        if (!walked) page_ids.clear();
      }
      if (!walked) {
        if (plan.search_present && hits.empty()) hits = hits_json(rowids);
        std::string sql = walk                 ? "SELECT c.id FROM contacts c INDEXED BY " + std::string(index) +
                                                 " WHERE " + list_condition(plan, true)
                          : plan.search_present ? "SELECT c.id FROM " + from_search_hits(plan)
                                                : "SELECT c.id FROM contacts c WHERE " + list_condition(plan, false);
        sql += " ORDER BY " + plan.order + " LIMIT ?11 OFFSET ?12";
        Statement ids = c.cached(sql);
        bind(ids);
        while (ids.step()) page_ids.push_back(ids.text(0));
      }
    }

    Statement row = c.cached(std::string(kContactSelect) + " WHERE c.id = ?1 AND c.workspace_id = 'local'");
    CustomValueReader values(c);
    for (const auto& id : page_ids) {
      row.reset();
      row.bind(1, id);
      if (!row.step()) fail(AppError::internal("a listed contact vanished while the page was read"));
      ContactDto d = map_contact_row(row);
      d.custom_fields = values.load(d.id);
      page.data.push_back(std::move(d));
    }
    return page;
  });
}

Result<ContactDto> ContactService::update_contact(const UpdateContactInput& in) {
  if (!is_valid_record_id(in.id)) return AppError::validation("invalid contact identifier");
  auto updated = state_.db.with([&](Connection& c) {
    ensure_contact_exists(c, in.id);
    int64_t now = state_.now_ms();
    ValidatedContact v = validate_contact(c, in.id, in.fields, utc_day_of(now));
    if (!v.allow_duplicate) {
      ensure_phone_available(c, v.normalized_phone, in.id);
      ensure_email_available(c, v.email, in.id);
    }
    Transaction tx(c);
    c.execute(
        "UPDATE contacts SET first_name = ?1, last_name = ?2, display_name = ?3, company = ?4, job_title = ?5, "
        "email = ?6, country_code = ?7, preferred_language = ?8, birthday = ?9, customer_type = ?10, "
        "lifetime_value_minor = ?11, currency_code = ?12, consent_state = ?13, source_id = ?14, updated_at = ?15, "
        "display_name_custom = ?16, address = ?17, postal_code = ?18, country_name = ?19, country_iso_code = ?20, "
        "language_code = ?21, tax_number = ?22, contact_notes = ?23, is_incomplete = 0 "
        "WHERE id = ?24 AND workspace_id = 'local'",
        v.first_name, v.last_name, v.display_name, v.company, v.job_title, v.email, v.country_calling_code,
        v.preferred_language, v.birthday, v.customer_type, v.lifetime_value_minor, v.currency_code, v.consent_state,
        v.source_id, now, v.display_name_custom, v.address, v.postal_code, v.country_name, v.country_iso_code,
        v.language_code, v.tax_number, v.notes, in.id);
    int64_t phones = c.execute(
        "UPDATE contact_identifiers SET raw_value = ?1, normalized_value = ?2, country_code = ?3 "
        "WHERE contact_id = ?4 AND identifier_type = 'phone' AND is_primary = 1",
        v.raw_phone, v.normalized_phone, v.country_calling_code, in.id);
    if (phones == 0) insert_primary_phone(c, in.id, v, now);
    replace_custom_values(c, in.id, v.custom_fields, now);
    insert_audit(c, "contact.updated", in.id, now);
    tx.commit();
  });
  if (!updated) return updated.error();
  state_.events.contacts_changed(state_);
  return get_contact(in.id);
}

}  // namespace contacts
