#include "support/contact_book.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/uuid.h"

namespace {
constexpr int64_t kBatch = 20'000;

const char* const kBookTables = "('contacts', 'contact_identifiers', 'contact_tags', 'contact_custom_field_values')";

// The statements that recreate the book tables' own indexes and the two
// triggers that feed the full-text indexes on insert, in the order the schema
// holds them (the order the planner meets indexes in is kept).
std::vector<std::string> bulk_deferred(Connection& c) {
  std::vector<std::string> out;
  auto st = c.prepare(std::string("SELECT sql FROM sqlite_master WHERE ((type = 'index' AND sql IS NOT NULL AND "
                                  "tbl_name IN ") +
                      kBookTables +
                      ") OR (type = 'trigger' AND name IN ('contacts_search_insert', "
                      "'contact_identifiers_fragments_insert'))) ORDER BY rowid");
  while (st.step()) out.push_back(st.text(0));
  return out;
}
}  // namespace

void generate_contact_book(Connection& c, int64_t count, int64_t now_ms) {
  static const char* first[] = {"Ana", "Budi", "Chen", "Dewi", "Eng", "Farah", "Gopal", "Hana", "Ismail", "Jia",
                                "Kavya", "Lina", "Mei", "Nurul", "Omar", "Priya", "Qi", "Rosa", "Siti", "Tomas"};
  static const char* last[] = {"Tan", "Lim", "Wong", "Rahman", "Kumar", "Lee", "Ng", "Abdullah", "Goh", "Chua",
                               "Santos", "Ong", "Yusof", "Pillai", "Teo", "Ho", "Chong", "Ismail", "Low", "Yap"};
  static const char* consent[] = {"unknown", "opted_in", "opted_out"};
  static const char* codes[] = {"60", "65", "62", "1", "44"};
  // A million rows inserted one by one into fifteen indexes and two full-text
  // indexes spend their time fetching pages (an hour and more). Instead the
  // indexes are built once the rows are in, the way an index is built on an
  // existing table, and the full-text indexes are filled as the migration that
  // created them fills them for existing contacts. The statistics-free file
  // holds the same rows, index entries and schema text as one written row by row.
  const std::vector<std::string> deferred = bulk_deferred(c);
  {
    Transaction drop(c);
    auto names = c.prepare(std::string("SELECT type, name FROM sqlite_master WHERE ((type = 'index' AND sql IS NOT "
                                       "NULL AND tbl_name IN ") +
                           kBookTables +
                           ") OR (type = 'trigger' AND name IN ('contacts_search_insert', "
                           "'contact_identifiers_fragments_insert'))) ORDER BY rowid");
    std::vector<std::string> drops;
    while (names.step())
      drops.push_back("DROP " + std::string(names.text(0) == "index" ? "INDEX " : "TRIGGER ") + "\"" +
                      names.text(1) + "\"");
    names.reset();
    for (const auto& d : drops) c.exec(d);
    drop.commit();
  }
  auto tx = std::make_unique<Transaction>(c);
  c.exec(
      "INSERT OR IGNORE INTO lead_sources(id, workspace_id, name, created_at) "
      "VALUES ('src-web', 'local', 'Web form', 1)");
  for (int t = 0; t < 5; ++t)
    c.execute("INSERT OR IGNORE INTO tags(id, workspace_id, name, created_at) VALUES (?1, 'local', ?2, 1)",
              "tag-" + std::to_string(t), "Tag " + std::to_string(t));
  c.exec(
      "INSERT OR IGNORE INTO contact_custom_field_definitions(id, workspace_id, field_key, label, field_type, "
      "options_json, sort_order) VALUES ('f-tier', 'local', 'tier', 'Tier', 'single_select', "
      "'[\"gold\",\"silver\"]', 1), ('f-score', 'local', 'score', 'Score', 'number', '[]', 2), "
      "('f-since', 'local', 'since', 'Since', 'date', '[]', 3)");
  auto contact = c.prepare(
      "INSERT INTO contacts(id, workspace_id, first_name, last_name, display_name, email, company, country_code, "
      "consent_state, source_id, created_at, updated_at) VALUES (?1, 'local', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "?10)");
  auto phone = c.prepare(
      "INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, country_code, "
      "is_primary, created_at) VALUES (?1, ?2, 'phone', ?3, ?3, ?4, 1, ?5)");
  auto tag = c.prepare("INSERT INTO contact_tags(contact_id, tag_id, created_at) VALUES (?1, ?2, 1)");
  auto value = c.prepare(
      "INSERT INTO contact_custom_field_values(contact_id, field_definition_id, value_json, updated_at) "
      "VALUES (?1, ?2, ?3, 1)");
  for (int64_t i = 0; i < count; ++i) {
    // Committed in batches: inside one long transaction the full-text index's
    // segment merges grow the statement journal without bound (a million
    // contacts took over an hour and tens of gigabytes of temporary files).
    if (i > 0 && i % kBatch == 0) {
      tx->commit();
      tx = std::make_unique<Transaction>(c);
    }
    std::string id = new_uuid_v7_at(now_ms + i);
    std::string f = first[i % 20], l = last[(i / 20) % 20];
    std::string code = codes[i % 5];
    char digits[32];
    std::snprintf(digits, sizeof digits, "+%s1%08lld", code.c_str(),
                  static_cast<long long>((i * 7919) % 100000000));
    contact.reset();
    contact.bind_all(id, f, l, f + " " + l, "user" + std::to_string(i) + "@example.com",
                     "Company " + std::to_string(i % 500), code, consent[i % 3],
                     i % 4 == 0 ? "src-web" : "source-manual", now_ms + i);
    contact.run();
    phone.reset();
    phone.bind_all(new_uuid_v7_at(now_ms + i), id, std::string(digits), code, now_ms + i);
    phone.run();
    if (i % 3 == 0) {
      tag.reset();
      tag.bind_all(id, "tag-" + std::to_string(i % 5));
      tag.run();
    }
    const std::pair<const char*, std::string> values[] = {
        {"f-tier", i % 2 ? "\"gold\"" : "\"silver\""},
        {"f-score", std::to_string(i % 1000)},
        {"f-since", "\"2020-01-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1) + "\""}};
    for (const auto& [def, json] : values) {
      value.reset();
      value.bind_all(id, def, json);
      value.run();
    }
  }
  tx->commit();
  tx.reset();

  Transaction finish(c);
  for (const auto& sql : deferred) c.exec(sql);
  c.exec(
      "INSERT INTO search_index(rowid, entity_type, entity_id, title, subtitle, body) "
      "SELECT rowid, 'contact', id, display_name, coalesce(email, ''), "
      "trim(coalesce(first_name, '') || ' ' || coalesce(last_name, '') || ' ' || coalesce(job_title, '') || ' ' "
      "|| coalesce(company, '')) FROM contacts WHERE archived_at IS NULL AND deleted_at IS NULL");
  c.exec("INSERT INTO contact_identifier_fragments(contact_identifier_fragments) VALUES ('rebuild')");
  finish.commit();
}
