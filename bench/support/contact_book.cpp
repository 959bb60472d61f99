/*
 * Builds the contact-list fixture inside one transaction. It first writes the shared rows every
 * contact points at: a web lead source, five tags and three custom field definitions. These use OR
 * IGNORE, so a second call on the same file does not fail on them. Then each contact gets a
 * contact row, a phone identifier, an optional tag link and three custom values, through four
 * prepared statements that are reset and rebound every row. Ids and timestamps are generated at
 * now_ms + i, so contacts are one millisecond apart.
 */
#include "support/contact_book.h"

#include <cstdio>
#include <string>

#include "common/uuid.h"

void generate_contact_book(Connection& c, int64_t count, int64_t now_ms) {
  static const char* first[] = {"Ana", "Budi", "Chen", "Dewi", "Eng", "Farah", "Gopal", "Hana", "Ismail", "Jia",
                                "Kavya", "Lina", "Mei", "Nurul", "Omar", "Priya", "Qi", "Rosa", "Siti", "Tomas"};
  static const char* last[] = {"Tan", "Lim", "Wong", "Rahman", "Kumar", "Lee", "Ng", "Abdullah", "Goh", "Chua",
                               "Santos", "Ong", "Yusof", "Pillai", "Teo", "Ho", "Chong", "Ismail", "Low", "Yap"};
  static const char* consent[] = {"unknown", "opted_in", "opted_out"};
  static const char* codes[] = {"60", "65", "62", "1", "44"};
  Transaction tx(c);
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
    std::string id = new_uuid_v7_at(now_ms + i);
    std::string f = first[i % 20], l = last[(i / 20) % 20];
    std::string code = codes[i % 5];
    char digits[32];
    // The phone is "+", the calling code, "1", then (i * 7919) mod 10^8 zero-padded to eight
    // digits: i = 45 with code 60 gives +60100356355.
    std::snprintf(digits, sizeof digits, "+%s1%08lld", code.c_str(),
                  static_cast<long long>((i * 7919) % 100000000));
    contact.reset();
    // For i = 45 this gives Farah Wong, consent unknown (45 % 3 = 0) and source-manual, since 45 %
    // 4 != 0.
    contact.bind_all(id, f, l, f + " " + l, "user" + std::to_string(i) + "@example.com",
                     "Company " + std::to_string(i % 500), code, consent[i % 3],
                     i % 4 == 0 ? "src-web" : "source-manual", now_ms + i);
    contact.run();
    phone.reset();
    phone.bind_all(new_uuid_v7_at(now_ms + i), id, std::string(digits), code, now_ms + i);
    phone.run();
    if (i % 3 == 0) {
      tag.reset();
      // Only multiples of 3 get a tag, tag-(i % 5), and those i still reach all five tags (0, 3,
      // 6, 9, 12 give tags 0, 3, 1, 4, 2).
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
  tx.commit();
}
