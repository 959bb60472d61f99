/*
 * Drives the list_contacts command end to end through the ContactsTest fixture. Each test seeds
 * contacts with make, sometimes edits rows directly through app.db, and then compares the display
 * names from names, or the page, pageSize, total and data fields from list, with expected values.
 * Expected names come in the command's default order, newest first, as
 * SortOrdersBreakTiesByIdAscending shows. Contacts seeded without a last name come back with
 * "Lee". The tests cover free-text search over names, emails, job titles and identifiers, phone
 * fragments, filters and lifecycle views, consent sets, sort ties, paging clamps and the order in
 * which bad queries are refused.
 */
#include "contacts_fixture.h"

namespace {

using Names = std::vector<std::string>;

TEST_F(ContactsTest, SearchFindsContactsByTheWordsOfTheirNameAndEmailAsTyped) {
  make(1, {{"firstName", "Ana-Maria"}, {"lastName", "O'Neil"}, {"email", "ana.maria@example.com"}});
  make(2, {{"firstName", "Maria"}, {"lastName", "Santos"}, {"jobTitle", "Sales Lead"}});
  make(3, {{"firstName", "Jos\xC3\xA9"}, {"lastName", "Tan"}});
  // Hyphens, apostrophes, dots, "@" and quotes only split words, so "Ana\"Maria" still finds
  // Ana-Maria. Words match as prefixes: "mar" finds both Marias and "sales lea" finds the job
  // title. The plain ASCII "jose" finds the name spelled with a multibyte character. A search of
  // blanks lists everyone, and in the long case the ninth term "Zebra" is dropped, so it still
  // finds Maria Santos.
  const std::pair<const char*, Names> cases[] = {
      {"Ana-Maria O'Neil", {"Ana-Maria O'Neil"}},
      {"ana.maria@example.com", {"Ana-Maria O'Neil"}},
      {"o'neil", {"Ana-Maria O'Neil"}},
      {"Ana\"Maria", {"Ana-Maria O'Neil"}},
      {"mar", {"Maria Santos", "Ana-Maria O'Neil"}},
      {"sales lea", {"Maria Santos"}},
      {"jose", {"Jos\xC3\xA9 Tan"}},
      {"  ", {"Jos\xC3\xA9 Tan", "Maria Santos", "Ana-Maria O'Neil"}},
      {"zzz", {}},
      // Only the first eight terms count for the name match.
      {"Maria Santos Maria Santos Maria Santos Maria Santos Zebra", {"Maria Santos"}},
  };
  for (const auto& [search, expected] : cases) {
    // All cases share one expectation, so the trace names the search that failed.
    SCOPED_TRACE(search);
    EXPECT_EQ(names({{"search", search}}), expected);
  }
}

TEST_F(ContactsTest, ASearchWithoutWordsMatchesNoNameEvenOneSpellingTheOldSentinel) {
  make(1, {{"firstName", "Parlivo"}, {"lastName", "No"}, {"jobTitle", "match"}});
  // make returns the new contact's id, which the raw identifier row below needs.
  std::string odd = make(2, {{"firstName", "Odd"}});
  app.db([&](Connection& c) {
    // The identifier is inserted directly so that its raw value can hold a double hyphen and a
    // percent sign, text no normal field here carries.
    c.execute("INSERT INTO contact_identifiers(id, contact_id, identifier_type, raw_value, normalized_value, "
              "is_primary, created_at) VALUES ('x1', ?1, 'legacy', 'ab--cd 50%', 'ab--cd', 0, 1)",
              odd);
  });
  // "--" has no word in it, so it reaches no name, including Parlivo's; it finds Odd only through
  // the identifier's text.
  EXPECT_EQ(names({{"search", "--"}}), Names{"Odd Lee"});
  // The three words together still find Parlivo across first name, last name and job title.
  EXPECT_EQ(names({{"search", "parlivo no match"}}), Names{"Parlivo No"});
  // "50%" finds Odd through the raw value, so the percent sign is matched as a plain character.
  EXPECT_EQ(names({{"search", "50%"}}), Names{"Odd Lee"});
  EXPECT_EQ(names({{"search", "5_%"}}), Names{});  // "_" is literal, not a wildcard
}

TEST_F(ContactsTest, PhoneFragmentsMatchDigitsAndRawText) {
  make(1, {{"firstName", "Kuala"}, {"phone", "+60 12-345 6789"}});
  make(2, {{"firstName", "Boston"}, {"phone", "+1 415 555 0123"}});
  // A fragment with its separators matches the raw phone text as typed.
  EXPECT_EQ(names({{"search", "12-345"}}), Names{"Kuala Lee"});
  EXPECT_EQ(names({{"search", "+60 12"}}), Names{"Kuala Lee"});
  // The stored text has a space between "555" and "0123", so "5550" can only match through the
  // phone's digits.
  EXPECT_EQ(names({{"search", "5550"}}), Names{"Boston Lee"});
  EXPECT_EQ(names({{"search", "999"}}), Names{});
}

// A name with a digit in it is found by its words; its one digit is not
// looked up in every phone number of the book (all of these hold a "1"),
// neither as digits nor as text.
TEST_F(ContactsTest, ADigitInsideANameSearchDoesNotMatchEveryPhoneNumber) {
  make(1, {{"firstName", "Walker1"}, {"lastName", "Tan"}});
  make(2, {{"firstName", "Shop"}, {"lastName", "1"}});
  make(3, {{"firstName", "Kuala"}, {"phone", "+60 12-345 6781"}});
  make(4, {{"firstName", "Boston"}, {"phone", "+1 415 555 0123"}});
  // A digit inside a word is matched only as part of that word. "1" finds Shop 1 but not Walker1,
  // Kuala or Boston, whose phones all hold a 1. "12" finds nothing even though Kuala's phone holds
  // 12, because two digits are too few to search phones. "555-0123" and "+60 12" reach phones:
  // they have three or more digits and no letter.
  const std::pair<const char*, Names> cases[] = {
      {"walker1", {"Walker1 Tan"}},
      {"shop 1", {"Shop 1"}},
      {"Walker1 Tan", {"Walker1 Tan"}},
      // One or two digits alone are words too, not pieces of phone numbers.
      {"1", {"Shop 1"}},
      {"12", {}},
      // Numbers still search the phone numbers: three digits or more, no letter.
      {"415", {"Boston Lee"}},
      {"555-0123", {"Boston Lee"}},
      {"+60 12", {"Kuala Lee"}},
  };
  for (const auto& [search, expected] : cases) {
    SCOPED_TRACE(search);
    EXPECT_EQ(names({{"search", search}}), expected);
  }
}

TEST_F(ContactsTest, ArchivedAndTrashViewsFindContactsOnlyThroughIdentifiers) {
  // The phone gives a digit search something to find once the contact is archived.
  std::string id = make(1, {{"firstName", "Hidden"}, {"phone", "+60191234567"}});
  app.ok("archive_contact", action(id));
  // In the archived view the name word finds nothing.
  EXPECT_EQ(names({{"lifecycleState", "archived"}, {"search", "Hidden"}}), Names{});
  // The digits "9123" from +60191234567 still reach the archived contact through its identifier.
  EXPECT_EQ(names({{"lifecycleState", "archived"}, {"search", "9123"}}), Names{"Hidden Lee"});
  app.ok("restore_contact", action(id, false));
  // After restore, the active view finds the contact by name again.
  EXPECT_EQ(names({{"search", "Hidden"}}), Names{"Hidden Lee"});
}

TEST_F(ContactsTest, FiltersAndLifecycleViews) {
  app.db([](Connection& c) {
    // The lead source row is inserted directly so that contact 2 can point at "src-web" and be
    // found by the sourceName value "web".
    c.exec("INSERT INTO lead_sources(id, workspace_id, name, created_at) VALUES ('src-web', 'local', 'Web form', 1)");
  });
  // The field id is used both to store Scored's value and to build the "custom:<id>" filter.
  std::string score = field("score", "number")["id"];
  make(1, {{"firstName", "Opt"}, {"consentState", "opted_in"}, {"email", "opt@shop.example"}});
  make(2, {{"firstName", "Us"}, {"phone", "+14155550100"}, {"sourceId", "src-web"}});
  make(3, {{"firstName", "Scored"}, {"customFields", {{{"fieldDefinitionId", score}, {"value", 42}}}}});
  std::string archived = make(4, {{"firstName", "Arch"}});
  std::string trashed = make(5, {{"firstName", "Trash"}});
  app.ok("archive_contact", action(archived));
  // Trash is archived and then trashed. It shows only in the deleted view and Arch only in the
  // archived view, and neither shows in the default view.
  app.ok("archive_contact", action(trashed));
  app.ok("trash_contact", action(trashed));
  // Setting is_incomplete makes Scored "incomplete" for the readiness filter, while Us and Opt
  // count as "ready".
  app.db([](Connection& c) { c.exec("UPDATE contacts SET is_incomplete = 1 WHERE first_name = 'Scored'"); });

  const std::pair<ojson, Names> cases[] = {
      {{{"consentState", "opted_in"}}, {"Opt Lee"}},
      {{{"consentState", ""}}, {"Scored Lee", "Us Lee", "Opt Lee"}},
      {{{"countryCallingCode", "1"}}, {"Us Lee"}},
      {{{"countryCallingCode", "60"}}, {"Scored Lee", "Opt Lee"}},
      {{{"sourceId", "src-web"}}, {"Us Lee"}},
      {{{"filterField", "email"}, {"filterValue", "SHOP"}}, {"Opt Lee"}},
      {{{"filterField", "email"}, {"filterValue", ""}}, {"Scored Lee", "Us Lee", "Opt Lee"}},
      {{{"filterValue", "shop"}}, {"Scored Lee", "Us Lee", "Opt Lee"}},
      {{{"filterField", "phone"}, {"filterValue", "+1415"}}, {"Us Lee"}},
      {{{"filterField", "sourceName"}, {"filterValue", "web"}}, {"Us Lee"}},
      {{{"filterField", "readiness"}, {"filterValue", "incomplete"}}, {"Scored Lee"}},
      {{{"filterField", "readiness"}, {"filterValue", "ready"}}, {"Us Lee", "Opt Lee"}},
      {{{"filterField", "custom:" + score}, {"filterValue", "42"}}, {"Scored Lee"}},
      {{{"filterField", "custom:" + score + "  "}, {"filterValue", "42"}}, {"Scored Lee"}},
      {{{"lifecycleState", "archived"}}, {"Arch Lee"}},
      {{{"lifecycleState", "deleted"}}, {"Trash Lee"}},
      {{{"lifecycleState", "all"}}, {"Arch Lee", "Trash Lee", "Scored Lee", "Us Lee", "Opt Lee"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query.dump());
    EXPECT_EQ(names(query), expected);
    // The total must equal the expected row count, so every filter is applied to the count as well
    // as to the page.
    EXPECT_EQ(list(query)["total"], expected.size());
  }
}

// A campaign picker with two of the three consent states chosen asks the core
// for either state; the counts come from the per-state totals without a search
// and from the rows with one.
TEST_F(ContactsTest, ConsentStateSetNarrowsToAnyOfItsStates) {
  make(1, {{"firstName", "In"}, {"consentState", "opted_in"}});
  make(2, {{"firstName", "Out"}, {"consentState", "opted_out"}});
  make(3, {{"firstName", "Unsure"}, {"consentState", "unknown"}});
  // Shelved is archived as soon as it is made, so it shows only in the archived case.
  app.ok("archive_contact", action(make(4, {{"firstName", "Shelved"}, {"consentState", "opted_in"}})));
  using States = std::vector<std::string>;
  // An empty set filters nothing. With the opted_in/unknown set, "out" finds nothing even though
  // it prefixes Out's name, because Out is opted out. "lee" matches every last name, leaving only
  // the states in the set.
  const std::pair<ojson, Names> cases[] = {
      {{{"consentStates", States{"opted_in"}}}, {"In Lee"}},
      {{{"consentStates", States{"opted_in", "unknown"}}}, {"Unsure Lee", "In Lee"}},
      {{{"consentStates", States{"unknown", "opted_out", "opted_in"}}}, {"Unsure Lee", "Out Lee", "In Lee"}},
      {{{"consentStates", States{}}}, {"Unsure Lee", "Out Lee", "In Lee"}},
      {{{"consentStates", States{"opted_in", "unknown"}}, {"search", "out"}}, Names{}},
      {{{"consentStates", States{"opted_out", "unknown"}}, {"search", "lee"}}, {"Unsure Lee", "Out Lee"}},
      {{{"consentStates", States{"opted_in", "opted_out"}}, {"lifecycleState", "archived"}}, {"Shelved Lee"}},
      // The set stands in for the single state rather than narrowing it further.
      {{{"consentStates", States{"opted_out", "unknown"}}, {"consentState", "opted_in"}}, {"Unsure Lee", "Out Lee"}},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query.dump());
    EXPECT_EQ(names(query), expected);
    EXPECT_EQ(list(query)["total"], expected.size());
  }
  // Each set is refused for one reason: states are compared case-sensitively, an empty state is
  // refused, and a repeated state is refused even when the other entries are valid.
  const States refused[] = {{"OPTED_IN"}, {"opted_in", ""}, {"opted_in", "opted_out", "unknown", "unknown"}};
  for (const States& states : refused) {
    SCOPED_TRACE(ojson(states).dump());
    // page and pageSize are given because a query without pageSize is refused, as
    // QueryRefusalsInTheirOrder checks.
    ojson q = {{"page", 1}, {"pageSize", 10}, {"consentStates", states}};
    EXPECT_EQ(app.err("list_contacts", {{"query", q}})["detailSafe"], "invalid consent filter");
  }
}

TEST_F(ContactsTest, ReadinessFilterCountsAnOptedOutContactAsOptedOutNotReady) {
  make(1, {{"firstName", "Ready"}});
  make(2, {{"firstName", "Out"}, {"consentState", "opted_out"}});
  make(3, {{"firstName", "Gone"}, {"consentState", "opted_out"}});
  // Gone loses its phone identifier. Though Gone is opted out too, it is reported only as
  // "missing". Out keeps its phone and reports "opted_out" rather than "ready".
  app.db([](Connection& c) {
    c.exec("DELETE FROM contact_identifiers WHERE identifier_type = 'phone' AND contact_id IN "
           "(SELECT id FROM contacts WHERE first_name = 'Gone')");
  });
  const std::pair<const char*, Names> cases[] = {
      {"ready", {"Ready Lee"}},
      {"opted_out", {"Out Lee"}},
      {"missing", {"Gone Lee"}},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(names({{"filterField", "readiness"}, {"filterValue", value}}), expected);
  }
}

TEST_F(ContactsTest, SortOrdersBreakTiesByIdAscending) {
  // b is made before a, and the tie checks below compare their ids instead of assuming which one
  // is smaller.
  std::string b = make(1, {{"firstName", "bob"}});
  std::string a = make(2, {{"firstName", "Alice"}});
  make(3, {{"firstName", "carol"}});
  // Without a sort the order equals created_desc: carol, made last, comes first.
  EXPECT_EQ(names({}), (Names{"carol Lee", "Alice Lee", "bob Lee"}));
  EXPECT_EQ(names({{"sort", "created_desc"}}), (Names{"carol Lee", "Alice Lee", "bob Lee"}));
  EXPECT_EQ(names({{"sort", "name_asc"}}), (Names{"Alice Lee", "bob Lee", "carol Lee"}));
  EXPECT_EQ(names({{"sort", "name_desc"}}), (Names{"carol Lee", "bob Lee", "Alice Lee"}));
  // Same update time: ascending id, also for name_desc on equal names.
  app.db([](Connection& c) { c.exec("UPDATE contacts SET updated_at = 7, display_name = 'Same'"); });
  ojson page = list({{"sort", "name_desc"}});
  // Even name_desc puts the smaller id first when names are equal.
  EXPECT_LT(page["data"][0]["id"].get<std::string>(), page["data"][1]["id"].get<std::string>());
  // With equal update times, the default order's first row holds the smaller of b and a.
  EXPECT_EQ(list({})["data"][0]["id"], b < a ? b : a);
}

TEST_F(ContactsTest, PagingIsClampedAndNeverOverflows) {
  for (int i = 0; i < 3; ++i) make(i);
  // page 0 and pageSize 0 are raised to 1, so one of the three rows comes back while the total
  // stays 3.
  ojson p = app.ok("list_contacts", {{"query", {{"page", 0}, {"pageSize", 0}}}});
  EXPECT_EQ(p["page"], 1);
  EXPECT_EQ(p["pageSize"], 1);
  EXPECT_EQ(p["data"].size(), 1u);
  EXPECT_EQ(p["total"], 3);
  // A pageSize above 100 is cut to 100.
  EXPECT_EQ(list({{"pageSize", 500}})["pageSize"], 100);
  // Page 2 of size 2 holds only the third contact, and page 3 is empty.
  ojson second = list({{"page", 2}, {"pageSize", 2}});
  EXPECT_EQ(second["data"].size(), 1u);
  EXPECT_EQ(list({{"page", 3}, {"pageSize", 2}})["data"].size(), 0u);
  // Each of these pages times 100 exceeds 2^32; 42949673 x 100 = 4294967300, for example. The page
  // is echoed unchanged, no rows come back, and the total is still 3.
  for (uint32_t page : {42949673u, 42949674u, 4294967295u}) {
    ojson far = list({{"page", page}, {"pageSize", 100}});
    EXPECT_EQ(far["page"], page);
    EXPECT_EQ(far["data"].size(), 0u);
    EXPECT_EQ(far["total"], 3);
  }
  // Page 4294967295 of size 1 gives offset 4294967294, still past the three rows.
  EXPECT_EQ(names({{"page", 4294967295u}, {"pageSize", 1}}), Names{});
}

TEST_F(ContactsTest, QueryRefusalsInTheirOrder) {
  // The first case breaks both the search length and the sort, and the search message wins, so
  // search is checked first. Each other case breaks one field. The calling code must be digits
  // with no plus sign or blank, and four digits are refused. Lifecycle names are exact and
  // case-sensitive, so "trash" and "Active" are refused.
  const std::pair<ojson, const char*> cases[] = {
      {{{"search", std::string(101, 'a')}, {"sort", "bad"}}, "contact search is limited to 100 characters"},
      {{{"consentState", "Opted_in"}}, "invalid consent filter"},
      {{{"countryCallingCode", "+60"}}, "invalid country calling code filter"},
      {{{"countryCallingCode", "6 0"}}, "invalid country calling code filter"},
      {{{"countryCallingCode", "1234"}}, "invalid country calling code filter"},
      {{{"sourceId", std::string(101, 's')}}, "invalid lead source filter"},
      {{{"filterValue", std::string(201, 'v')}}, "contact variable filters are limited to 200 characters"},
      {{{"filterField", " email"}}, "invalid contact filter variable"},
      {{{"filterField", "custom:"}}, "invalid contact identifier"},
      {{{"lifecycleState", "Active"}}, "invalid contact lifecycle filter"},
      {{{"lifecycleState", "trash"}}, "invalid contact lifecycle filter"},
      {{{"sort", "updated_asc"}}, "invalid contact sort"},
  };
  for (const auto& [query, message] : cases) {
    SCOPED_TRACE(query.dump().substr(0, 60));
    // page and pageSize are added so that each case fails on its own field rather than on paging.
    ojson q = query;
    q["page"] = 1;
    q["pageSize"] = 10;
    EXPECT_EQ(app.err("list_contacts", {{"query", q}})["detailSafe"], message);
  }
  // A query without pageSize is refused before any field rule. Only the word "pageSize" in the
  // plain error text is checked.
  EXPECT_NE(app.plain("list_contacts", {{"query", {{"page", 1}}}}).find("pageSize"), std::string::npos);
  // A negative page and page 4294967296, one more than the largest value the paging test accepts,
  // are both refused.
  EXPECT_NE(app.plain("list_contacts", {{"query", {{"page", -1}, {"pageSize", 1}}}}).find("page"), std::string::npos);
  EXPECT_NE(app.plain("list_contacts", {{"query", {{"page", 4294967296}, {"pageSize", 1}}}}).find("page"),
            std::string::npos);
  // A search of exactly 100 characters is accepted.
  EXPECT_EQ(list({{"search", std::string(100, 'a')}})["total"], 0);
}

TEST_F(ContactsTest, ListedContactsCarryTheirCustomValues) {
  // Listing returns each custom value with the field's key, "tier", not only its definition id.
  std::string def = field("tier", "single_select", {"gold", "silver"})["id"];
  make(1, {{"customFields", {{{"fieldDefinitionId", def}, {"value", "gold"}}}}});
  ojson c = list({})["data"][0];
  ASSERT_EQ(c["customFields"].size(), 1u);
  EXPECT_EQ(c["customFields"][0]["fieldKey"], "tier");
  EXPECT_EQ(c["customFields"][0]["value"], "gold");
}

}  // namespace
