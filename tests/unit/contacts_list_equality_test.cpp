// The contact list answers exactly what the plain list query answers: the same
// rows, in the same order, with the same total, for every view, sort, search and
// filter, after the usual life of a contact book (edits, archive, trash, restore,
// permanent deletion, identifiers added and removed).
#include "contacts_fixture.h"

#include "application/contacts/contact_list_query.h"
#include "application/contacts/text_rules.h"

namespace {

using contacts::ContactQuery;

// One page as the ids in order plus the total; defaulted == compares both.
struct Listed {
  std::vector<std::string> ids;
  int64_t total = 0;
  bool operator==(const Listed&) const = default;
};

// Failure messages show only the last six characters of each id to keep them short.
void PrintTo(const Listed& l, std::ostream* os) {
  *os << "total " << l.total << " [";
  for (const auto& id : l.ids) *os << id.substr(id.size() - 6) << ' ';
  *os << "]";
}

// The plain form of the list query: every condition evaluated on each contact
// row, the total counted over all of them, the page sorted and cut with LIMIT.
// Kept here as the definition the optimised list must agree with.
Listed reference_list(Connection& c, const ContactQuery& q) {
  // The plan supplies only the bound values and paging; the WHERE and ORDER BY below are written
  // out independently.
  auto plan = contacts::plan_contact_list(q);
  EXPECT_TRUE(plan.ok());
  const contacts::ListPlan& p = plan.value();
  // An unset view means active; any value other than the first three falls through to deleted_at
  // IS NOT NULL.
  std::string lifecycle = q.lifecycle_state.value_or("active");
  std::string lifecycle_clause = lifecycle == "all"        ? "1 = 1"
                                 : lifecycle == "active"   ? "c.archived_at IS NULL AND c.deleted_at IS NULL"
                                 : lifecycle == "archived" ? "c.archived_at IS NOT NULL AND c.deleted_at IS NULL"
                                                           : "c.deleted_at IS NOT NULL";
  std::string sort = q.sort.value_or("updated_desc");
  // c.id breaks ties, so the three same-instant, same-name contacts have one fixed order; NOCASE
  // makes "ana" and "ANA" tie on name.
  std::string order = sort == "updated_desc"   ? "c.updated_at DESC, c.id"
                      : sort == "created_desc" ? "c.created_at DESC, c.id"
                      : sort == "name_asc"     ? "c.display_name COLLATE NOCASE ASC, c.id"
                                               : "c.display_name COLLATE NOCASE DESC, c.id";
  // The filter field is trimmed before it is mapped to a SQL condition, which is inserted as
  // clause->first.
  auto clause = contacts::contact_filter_clause(std::string(contacts::trim_unicode(q.filter_field.value_or(""))));
  EXPECT_TRUE(clause.ok());
  // A search matches the full-text index or identifier LIKE patterns; ESCAPE '\' keeps % and _ in
  // searches such as "50%" literal. The last clause mentions ?9 and ?10 so the statement has all
  // ten parameters that bind fills.
  std::string w = "c.workspace_id = 'local' AND " + lifecycle_clause +
                  " AND (?1 = '' OR c.consent_state = ?1)"
                  " AND (?2 = '' OR coalesce(c.country_code, '') = ?2)"
                  " AND (?3 = '' OR coalesce(c.source_id, '') = ?3)"
                  " AND (?4 = 0 OR c.id IN (SELECT entity_id FROM search_index WHERE entity_type = 'contact' "
                  "AND search_index MATCH ?5) OR EXISTS (SELECT 1 FROM contact_identifiers ci WHERE "
                  "ci.contact_id = c.id AND (ci.normalized_value LIKE ?6 ESCAPE '\\' OR ci.raw_value LIKE ?7 "
                  "ESCAPE '\\')))"
                  " AND (?8 = '' OR " +
                  clause->first + ") AND ?9 IS NOT NULL AND ?10 IS NOT NULL";
  // Parameters 1 to 10 are bound in this order in both statements.
  auto bind = [&](Statement& st) {
    st.bind_all(p.consent, p.calling_code, p.source_id, p.search_present, p.fts, p.digit_pattern, p.raw_pattern,
                p.filter_value, p.filter_pattern, p.definition_id);
  };
  Listed out;
  // The total counts every match, independent of the page.
  Statement count = c.prepare("SELECT count(*) FROM contacts c WHERE " + w);
  bind(count);
  count.step();
  out.total = count.i64(0);
  // Only the page is cut, using the plan's page size and offset as ?11 and ?12.
  Statement page = c.prepare("SELECT c.id FROM contacts c WHERE " + w + " ORDER BY " + order + " LIMIT ?11 OFFSET ?12");
  bind(page);
  page.bind(11, static_cast<int64_t>(p.page_size));
  page.bind(12, static_cast<int64_t>(p.offset));
  while (page.step()) out.ids.push_back(page.text(0));
  return out;
}

// Unset options are left out of the JSON, so the command applies its own defaults; reference_list
// assumes active and updated_desc for them.
ojson query_json(const ContactQuery& q) {
  ojson j = {{"page", q.page}, {"pageSize", q.page_size}};
  auto put = [&](const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  };
  put("search", q.search);
  put("lifecycleState", q.lifecycle_state);
  put("consentState", q.consent_state);
  put("countryCallingCode", q.country_calling_code);
  put("sourceId", q.source_id);
  put("filterField", q.filter_field);
  put("filterValue", q.filter_value);
  put("sort", q.sort);
  return j;
}

class ContactListEquality : public ContactsTest {
 protected:
  // Definition id of the text custom field used by the custom filter.
  std::string tier;

  void SetUp() override {
    app.db([](Connection& c) {
      // The lead source is inserted directly so contacts can use sourceId src-web; a later test
      // deletes it.
      c.exec("INSERT INTO lead_sources(id, workspace_id, name, created_at) VALUES ('src-web', 'local', 'Web form', 1)");
    });
    tier = field("tier", "text")["id"];
    int n = 0;
    // Numbers phones from 20000001 so they differ from make's; tick false reuses the previous
    // instant to create timestamp ties.
    auto add = [&](const ojson& o, bool tick = true) {
      ojson with = o;
      if (!with.contains("phone")) with["phone"] = "+6011" + std::to_string(20000000 + ++n);
      if (tick) app.clock->advance(1);
      return create(with)["id"].get<std::string>();
    };
    // Ties on every sort key: the same instant, names equal but for letter case.
    add({{"firstName", "ana"}, {"lastName", "lee"}});
    add({{"firstName", "Ana"}, {"lastName", "Lee"}, {"consentState", "opted_in"}}, false);
    add({{"firstName", "ANA"}, {"lastName", "LEE"}, {"consentState", "opted_in"}}, false);
    // Phones under other calling codes give the calling-code filter something to tell apart.
    add({{"firstName", "Ana"}, {"lastName", "Lim"}, {"phone", "+6591234567"}, {"consentState", "opted_out"}});
    add({{"firstName", "Jos\xC3\xA9"}, {"lastName", "\xC3\x81lvarez"}, {"phone", "+14155550123"}});
    add({{"firstName", "Zo\xC3\xAB"}, {"lastName", "Tan"}, {"company", "Kedai Runcit Zo\xC3\xAB"}});
    add({{"firstName", "\xE7\x8E\x8B"}, {"lastName", "\xE5\xB0\x8F\xE6\x98\x8E"},
         {"company", "\xE4\xB8\x8A\xE6\xB5\xB7\xE8\xB4\xB8\xE6\x98\x93\xE5\x85\xAC\xE5\x8F\xB8"},
         {"phone", "+8613812345678"}});
    // Only the two Priya rows use src-web and the tier field.
    add({{"firstName", "Priya"}, {"lastName", "Ong"}, {"sourceId", "src-web"}, {"consentState", "opted_in"},
         {"customFields", {{{"fieldDefinitionId", tier}, {"value", "gold"}}}}});
    add({{"firstName", "Priya"}, {"lastName", "Kumar"}, {"jobTitle", "Buyer"}, {"sourceId", "src-web"},
         {"customFields", {{{"fieldDefinitionId", tier}, {"value", "silver"}}}}});
    add({{"firstName", "Ong"}, {"lastName", "Priya"}, {"email", "ong.priya@example.com"}});
    // A spaced, dashed phone makes raw and normalized identifier values differ.
    add({{"firstName", "Mei"}, {"lastName", "Ng"}, {"email", "mei@shop.example"}, {"phone", "+60 12-345 6789"}});
    std::string no_phone = add({{"firstName", "Nophone"}, {"lastName", "Lee"}});
    std::string several = add({{"firstName", "Several"}, {"lastName", "Numbers"}, {"phone", "+60198887777"}});
    std::string archived = add({{"firstName", "Archie"}, {"lastName", "Priya"}, {"phone", "+60161234567"}});
    std::string trashed = add({{"firstName", "Trash"}, {"lastName", "Ong"}, {"phone", "+6512345678"}});
    std::string both = add({{"firstName", "Both"}, {"lastName", "Kedai"}, {"consentState", "opted_in"}});
    std::string restored = add({{"firstName", "Restored"}, {"lastName", "Lee"}});
    std::string gone = add({{"firstName", "Gone"}, {"lastName", "Lee"}});
    std::string edited = add({{"firstName", "Edited"}, {"lastName", "Before"}});
    // Twelve rows alternating consent; when i % 3 == 0 the phone starts +6518 and the clock does
    // not tick, so i = 0 shares an instant with "Edited".
    for (int i = 0; i < 12; ++i)
      add({{"firstName", "Bulk"}, {"lastName", "Row" + std::to_string(i % 4)}, {"consentState", i % 2 ? "opted_in" : "unknown"},
           {"phone", (i % 3 ? "+6017" : "+6518") + std::to_string(1000000 + i)}},
          i % 3 != 0);

    app.clock->advance(1);
    // Leaves one archived, one trashed, one both, one restored (with confirmed false), and one
    // permanently deleted.
    app.ok("archive_contact", action(archived));
    app.ok("trash_contact", action(trashed));
    app.ok("archive_contact", action(both));
    app.ok("trash_contact", action(both));
    app.ok("trash_contact", action(restored));
    app.ok("restore_contact", action(restored, false));
    app.ok("trash_contact", action(gone));
    app.ok("permanently_delete_contact", action(gone));
    // The update changes name, phone, consent and company, so indexes must follow edits.
    ojson upd = input({{"firstName", "Edited"}, {"lastName", "After"}, {"phone", "+6512340000"},
                       {"consentState", "opted_out"}, {"company", "Kedai Baru"}});
    upd["id"] = edited;
    app.ok("update_contact", {{"input", upd}});
    app.db([&](Connection& c) {
      // no_phone loses every identifier; several gains a non-primary phone and a legacy row whose
      // raw value holds % and _.
      c.execute("DELETE FROM contact_identifiers WHERE contact_id = ?1", no_phone);
      c.execute("INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, "
                "is_primary, created_at) VALUES ('extra-1', ?1, 'phone', '+44 20 7946 0018', '+442079460018', 0, 1), "
                "('extra-2', ?1, 'legacy', 'Ab_no_phone_match_xy 50%', 'ab_no_phone_match_xy', 0, 1)",
                several);
      // The primary phone's raw value becomes a spaced form, so raw and normalized searches
      // diverge.
      c.exec("UPDATE contact_identifiers SET raw_value = '+60 19-888 7777' WHERE id = (SELECT id FROM "
             "contact_identifiers WHERE normalized_value = '+60198887777')");
    });
  }

  // Compares the command's page with reference_list run on the same database.
  void expect_same(const ContactQuery& q) {
    ojson page = app.ok("list_contacts", {{"query", query_json(q)}});
    Listed got;
    got.total = page["total"].get<int64_t>();
    for (const auto& c : page["data"]) got.ids.push_back(c["id"].get<std::string>());
    Listed want = app.db([&](Connection& c) { return reference_list(c, q); });
    EXPECT_EQ(got, want) << query_json(q).dump();
  }
};

// Page 9 of size 4 starts past the 30 contacts left after one permanent deletion, so empty pages
// and their totals are compared too.
TEST_F(ContactListEquality, EveryViewSortAndPageMatchesThePlainQuery) {
  for (const char* view : {"active", "archived", "deleted", "all"})
    for (const char* sort : {"updated_desc", "created_desc", "name_asc", "name_desc"})
      for (uint32_t page : {1u, 2u, 3u, 9u}) {
        ContactQuery q;
        q.lifecycle_state = view;
        q.sort = sort;
        q.page = page;
        q.page_size = 4;
        expect_same(q);
      }
}

// Covers word order, case, prefixes, accents, email fragments, digit runs, formatted numbers,
// literal LIKE wildcards, quotes and a miss, each on pages 1 and 2.
TEST_F(ContactListEquality, SearchesMatchThePlainQueryInEveryView) {
  const char* searches[] = {
      "priya",     "priya ong", "ong priya", "PRI",        "p",         "lee",        "jose",
      "\xC3\xA1lvarez",  // accented as stored
      "alvarez",         // and without the accent
      "\xE7\x8E\x8B",    // a CJK given name
      "\xE4\xB8\x8A\xE6\xB5\xB7\xE8\xB4\xB8\xE6\x98\x93\xE5\x85\xAC\xE5\x8F\xB8",  // a CJK company
      "kedai",     "Kedai Runcit", "buyer",  "mei@shop", "6512345",  "12-345",     "+60 19-888",
      "0018",      "12",        "60",        "--",         "50%",       "5_%",        "no phone match",
      "_no_phone", "xyz 0018",  "\"quoted\"", "zzzz",      "7946 0018", "+44",        "ab_no",
  };
  for (const char* search : searches)
    for (const char* view : {"active", "archived", "deleted", "all"})
      for (const char* sort : {"updated_desc", "name_asc"}) {
        ContactQuery q;
        q.search = search;
        q.lifecycle_state = view;
        q.sort = sort;
        q.page_size = 3;
        expect_same(q);
        q.page = 2;
        expect_same(q);
      }
}

// Hits bunched at the far end of the order (the oldest contacts, or the first
// names) take the page walk past the length their density predicts.
TEST_F(ContactListEquality, SearchHitsBunchedAtTheEndOfTheOrderMatchThePlainQuery) {
  for (const char* search : {"ana", "lee", "bulk"})
    for (const char* sort : {"updated_desc", "created_desc", "name_asc", "name_desc"})
      for (uint32_t page : {1u, 2u, 4u, 6u}) {
        ContactQuery q;
        q.search = search;
        q.sort = sort;
        q.page = page;
        // A page of one hit exposes any tie that is skipped or repeated between pages.
        q.page_size = 1;
        expect_same(q);
      }
}

TEST_F(ContactListEquality, FiltersAloneAndWithASearchMatchThePlainQuery) {
  struct Filter {
    const char* consent;
    const char* code;
    const char* source;
    const char* field;
    const char* value;
  };
  // "999" matches no calling code, and empty strings leave a filter off.
  const Filter filters[] = {
      {"opted_in", "", "", "", ""},      {"opted_out", "", "", "", ""},     {"", "65", "", "", ""},
      {"opted_in", "60", "", "", ""},    {"", "", "src-web", "", ""},       {"unknown", "60", "source-manual", "", ""},
      {"", "999", "", "", ""},           {"", "", "", "company", "kedai"},  {"", "", "", "readiness", "missing"},
      {"", "", "", "phone", "4567"},     {"opted_in", "", "", "email", ""}, {"", "", "", "lastName", "lee"},
  };
  // 12 filters, 4 searches and 3 views give 144 queries; with the custom one, each is checked on
  // pages 1 and 2.
  std::vector<ContactQuery> queries;
  for (const auto& f : filters)
    for (const char* search : {"", "priya", "lee", "60"})
      for (const char* view : {"active", "deleted", "all"}) {
        ContactQuery q;
        q.consent_state = f.consent;
        q.country_calling_code = f.code;
        q.source_id = f.source;
        q.filter_field = f.field;
        q.filter_value = f.value;
        q.search = search;
        q.lifecycle_state = view;
        q.sort = "name_desc";
        q.page_size = 2;
        queries.push_back(q);
      }
  ContactQuery custom;
  // Custom filters name the field as "custom:" followed by its definition id.
  custom.filter_field = "custom:" + tier;
  custom.filter_value = "gold";
  queries.push_back(custom);
  for (const auto& q : queries) {
    expect_same(q);
    ContactQuery next = q;
    next.page = 2;
    expect_same(next);
  }
}

// The kept counts follow every change of a contact's view or exact filters,
// including the ones made by the database itself (a lead source deleted).
TEST_F(ContactListEquality, TotalsFollowChangesMadeOutsideTheContactCommands) {
  // These changes bypass every contact command: a country code, consent plus archive, a deleted
  // lead source, and deleted contacts.
  app.db([](Connection& c) {
    c.exec("UPDATE contacts SET country_code = '65' WHERE first_name = 'Bulk' AND last_name = 'Row1'");
    c.exec("UPDATE contacts SET consent_state = 'opted_out', archived_at = 7 WHERE first_name = 'Priya'");
    c.exec("DELETE FROM lead_sources WHERE id = 'src-web'");
    c.exec("DELETE FROM contacts WHERE first_name = 'Bulk' AND last_name = 'Row2'");
  });
  // 4 views, 2 consents, 2 codes and 3 sources give 48 comparisons of total and first page.
  for (const char* view : {"active", "archived", "deleted", "all"})
    for (const char* consent : {"", "opted_out"})
      for (const char* code : {"", "65"})
        for (const char* source : {"", "src-web", "source-manual"}) {
          ContactQuery q;
          q.lifecycle_state = view;
          q.consent_state = consent;
          q.country_calling_code = code;
          q.source_id = source;
          expect_same(q);
        }
}

}  // namespace
