// What a pass keeps of a snapshot between reads: packed contacts, and the
// places of entries in the file they are read from again.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "application/contact_sync/packed_contact.h"
#include "application/contact_sync/sync_json_reader.h"

namespace cs = contact_sync;

namespace {

cs::SyncContact full_contact() {
  cs::SyncContact c;
  c.first_name = "Mia";
  c.last_name = "Tan";
  c.display_name = "Mia \xC3\xA9 Tan";
  c.display_name_custom = true;
  c.email = "mia@example.com";
  c.phone = "+60195551234";
  c.notes = std::string(300, 'n');  // a length past one byte
  c.telegram_username = "mia_t";
  c.telegram_user_id = "42";
  c.payment_terms_days = 0;
  c.is_incomplete = true;
  c.variables["tier"] = {"Tier", "single_select", {"gold", "silver"}, "gold"};
  c.variables["a"] = {};
  return c;
}

}  // namespace

TEST(ContactSyncPacking, PackedContactsComeBackWholeAndDifferWhenTheContactsDo) {
  cs::SyncContact empty;
  cs::SyncContact full = full_contact();
  cs::SyncContact no_terms = full;
  no_terms.payment_terms_days.reset();
  for (const cs::SyncContact* c : {&empty, &full, &no_terms}) {
    std::string packed = cs::pack_contact(*c);
    cs::SyncContact back = full_contact();  // unpacking overwrites what it held
    cs::unpack_contact(packed, back);
    EXPECT_TRUE(back == *c);
    cs::PortableFields p = cs::packed_portable(packed);
    EXPECT_EQ(p.telegram_username, c->telegram_username);
    EXPECT_EQ(p.telegram_user_id, c->telegram_user_id);
    EXPECT_EQ(p.payment_terms_days, c->payment_terms_days);
  }
  // Text moved from one member to the next, or a variable's value into its
  // options, must not pack to the same bytes.
  cs::SyncContact a, b;
  a.first_name = "ab";
  b.first_name = "a";
  b.last_name = "b";
  EXPECT_NE(cs::pack_contact(a), cs::pack_contact(b));
  cs::SyncContact v1 = full, v2 = full;
  v1.variables["tier"].options = {"gold"};
  v1.variables["tier"].value = "";
  v2.variables["tier"].options = {};
  v2.variables["tier"].value = "gold";
  EXPECT_NE(cs::pack_contact(v1), cs::pack_contact(v2));
  EXPECT_EQ(cs::pack_contact(no_terms) == cs::pack_contact(full), no_terms == full);
}

// The place a streamed read gives for each entry holds exactly that entry,
// whether the file comes in small pieces or not and whatever form and spacing
// its records take.
TEST(ContactSyncPacking, EachEntryIsReadAgainAtThePlaceTheStreamedReadGave) {
  nlohmann::ordered_json contact = {
      {"firstName", "Mia"},      {"lastName", "T\u00e9n"},  {"displayName", ""},     {"displayNameCustom", false},
      {"email", ""},             {"phone", ""},             {"address", ""},         {"postalCode", ""},
      {"countryName", ""},       {"countryCode", ""},       {"company", "A \"B\""},  {"jobTitle", ""},
      {"birthday", ""},          {"language", ""},          {"languageCode", ""},    {"currencyCode", ""},
      {"taxNumber", ""},         {"leadSource", ""},        {"consent", "unknown"},  {"notes", "x\ny"},
      {"telegramUsername", ""},  {"telegramUserId", ""},    {"contactType", ""},     {"paymentTermsDays", 7},
      {"isIncomplete", false},   {"variables", nlohmann::ordered_json::object()}};
  std::string as_object =
      nlohmann::ordered_json{{"localId", "l1"}, {"syncId", "s1"}, {"sourceApp", "tarnello"}, {"updatedAt", 5},
                             {"state", "active"}, {"contact", contact}}
          .dump(2);
  std::string as_array =
      nlohmann::ordered_json::array({"l2", "s2", "bexford", 6, "archived", contact}).dump();
  std::string text = "{ \"version\": 1,\n \"appId\": \"tarnello\", \"entries\": [\n  " + as_object + " ,\n\t" +
                     as_array + ",  " + as_object + "\n] }";
  for (size_t piece : {size_t{1}, size_t{7}, text.size()}) {
    size_t at = 0;
    cs::ByteSource source = [&](char* buffer, size_t size) -> std::ptrdiff_t {
      size_t n = std::min({piece, size, text.size() - at});
      std::copy_n(text.data() + at, n, buffer);
      at += n;
      return static_cast<std::ptrdiff_t>(n);
    };
    cs::SnapshotHeader header;
    std::vector<std::pair<cs::SnapshotEntry, std::pair<uint64_t, uint64_t>>> seen;
    std::string error;
    ASSERT_TRUE(cs::parse_snapshot_entries(
        source, header, [&](const cs::SnapshotEntry& e, uint64_t o, uint64_t n) { seen.push_back({e, {o, n}}); },
        error))
        << error;
    EXPECT_EQ(header.app_id, "tarnello");
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].first.source_app, "bexford");
    for (const auto& [entry, place] : seen) {
      cs::SnapshotEntry again;
      ASSERT_TRUE(cs::parse_snapshot_entry(std::string_view(text).substr(place.first, place.second), again, error))
          << error << " (pieces of " << piece << ")";
      EXPECT_EQ(again.sync_id, entry.sync_id);
      EXPECT_EQ(again.state, entry.state);
      EXPECT_TRUE(again.contact == entry.contact);
    }
  }
}
