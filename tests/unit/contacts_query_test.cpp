/*
 * Unit-tests the pure helpers behind contact listing and export, with no database involved. They
 * cover the full-text query builder, the filter clause builder, the shared paging arithmetic, LIKE
 * escaping, CSV cell quoting, and the text and date rules.
 */
#include <gtest/gtest.h>

#include <limits>

#include "common/paging.h"
#include "application/contacts/contact_list_query.h"
#include "application/contacts/delimited_writer.h"
#include "application/contacts/text_rules.h"

using namespace contacts;

namespace {

TEST(SearchTerms, SplitsWordsAtNonAlphanumericsAndCapsTerms) {
  // Any non-alphanumeric character splits words, and only the first eight words are kept. Each
  // word becomes a quoted prefix term, joined by AND. With no word left the result is the empty
  // phrase "", which the list tests show matches no name.
  const std::pair<const char*, const char*> cases[] = {
      {"Ana-Maria  o'neil", R"("Ana"* AND "Maria"* AND "o"* AND "neil"*)"},
      {"ana.maria@example.com", R"("ana"* AND "maria"* AND "example"* AND "com"*)"},
      {"Ana\"Lee", R"("Ana"* AND "Lee"*)"},
      {"\"quoted\"", R"("quoted"*)"},
      {"Jos\xC3\xA9", "\"Jos\xC3\xA9\"*"},
      {"\xE5\xBC\xA0\xE4\xBC\x9F", "\"\xE5\xBC\xA0\xE4\xBC\x9F\"*"},
      {"a b c d e f g h i j", R"("a"* AND "b"* AND "c"* AND "d"* AND "e"* AND "f"* AND "g"* AND "h"*)"},
      {"a-b-c-d-e-f-g-h-i", R"("a"* AND "b"* AND "c"* AND "d"* AND "e"* AND "f"* AND "g"* AND "h"*)"},
      {"-- ! ..", R"("")"},
      {"", R"("")"},
      {"+60 12", R"("60"* AND "12"*)"},
  };
  for (const auto& [search, expected] : cases) {
    SCOPED_TRACE(search);
    EXPECT_EQ(fts_query_for(search), expected);
  }
}

TEST(FilterClause, KnownFieldsCustomIdsAndRefusals) {
  // An empty field gives a clause that is always true. email is compared case-insensitively by
  // LIKE through parameter ?9, with a backslash as the escape character.
  EXPECT_EQ(contact_filter_clause("").value().first, "1=1");
  EXPECT_EQ(contact_filter_clause("email").value().first,
            "coalesce(c.email,'') LIKE ?9 ESCAPE '\\' COLLATE NOCASE");
  // For a custom filter the pair's second element carries the field id, here "abc".
  auto custom = contact_filter_clause("custom:custom:abc");
  ASSERT_TRUE(custom.ok());
  EXPECT_EQ(custom.value().second, "abc");
  // Field names must match exactly, so a leading blank or a capital letter is refused. A custom id
  // must be non-empty: 100 characters pass below and 101 are refused.
  const std::pair<std::string, const char*> refused[] = {
      {" email", "invalid contact filter variable"},
      {"Email", "invalid contact filter variable"},
      {"custom:", "invalid contact identifier"},
      {"custom:" + std::string(101, 'x'), "invalid contact identifier"},
  };
  for (const auto& [field, message] : refused) {
    SCOPED_TRACE(field);
    auto r = contact_filter_clause(field);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().detail, message);
  }
  EXPECT_TRUE(contact_filter_clause("custom:" + std::string(100, 'x')).ok());
}

// The one offset every paged command uses: a product past 64 bits saturates
// instead of wrapping round to the first rows.
TEST(Paging, OffsetSaturatesInsteadOfWrapping) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // Offset is (page - 1) x size, and a page or size of 0 gives 0. Products beyond int64 saturate
  // at kMax: 2^62 x 2 is exactly 2^63, which gives kMax. (2^62 - 1) x 2 = kMax - 1 still fits.
  const struct {
    int64_t page, size, offset;
  } cases[] = {
      {1, 100, 0},
      {3, 25, 50},
      {4294967295, 100, 429496729400},
      {kMax, 10, kMax},
      {int64_t{1} << 62, 100, kMax},
      {(int64_t{1} << 62) + 1, 2, kMax},  // (page - 1) x 2 is exactly 2^63
      {int64_t{1} << 62, 2, kMax - 1},
      {0, 10, 0},
      {5, 0, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(paging::offset(c.page, c.size), c.offset) << c.page << " " << c.size;
  // slice clamps both ends to the row count. Page 3 of 10 over 25 rows is 20 to 25, and any page
  // past the end is empty at 25, even when its offset saturated.
  const struct {
    size_t count;
    int64_t page, size;
    size_t begin, end;
  } slices[] = {
      {25, 1, 10, 0, 10}, {25, 3, 10, 20, 25}, {25, 4, 10, 25, 25}, {25, kMax, 10, 25, 25},
      {25, int64_t{1} << 62, 100, 25, 25}, {0, 1, 10, 0, 0},
  };
  for (const auto& c : slices) {
    paging::Slice s = paging::slice(c.count, c.page, c.size);
    EXPECT_EQ(s.begin, c.begin) << c.page;
    EXPECT_EQ(s.end, c.end) << c.page;
  }
}

TEST(LikeEscape, MatchesItselfLiterally) {
  // Both wildcards and the backslash itself are prefixed with a backslash.
  EXPECT_EQ(escape_like("50%"), "50\\%");
  EXPECT_EQ(escape_like("a_b\\c"), "a\\_b\\\\c");
}

TEST(CsvCell, QuotesAndDefusesFormulas) {
  // Every cell is quoted, with inner quotes doubled. A leading =, +, -, @, tab or carriage return
  // gets an apostrophe, but a leading newline does not. An "=" later in the cell is left alone.
  const std::pair<std::string, std::string> cases[] = {
      {"=SUM(A1)", "\"'=SUM(A1)\""},
      {"+60123456789", "\"'+60123456789\""},
      {"-1", "\"'-1\""},
      {"@cmd", "\"'@cmd\""},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      {"\nx", "\"\nx\""},
      {"a\"b", "\"a\"\"b\""},
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a=1", "\"a=1\""},
  };
  for (const auto& [cell, written] : cases) {
    SCOPED_TRACE(cell);
    EXPECT_EQ(quote_cell(cell), written);
  }
}

TEST(TextRules, TrimCountAndDates) {
  // Unicode spaces are trimmed as well as ASCII ones. char_count counts characters, not bytes: the
  // five-byte string counts as 3.
  EXPECT_EQ(trim_unicode("\xE2\x80\x83 Ana \xE3\x80\x80"), "Ana");
  EXPECT_EQ(char_count("\xC3\xA9t\xC3\xA9"), 3u);
  // Real calendar rules apply: the leap day exists only in 2024 and month 13 is refused. Unpadded
  // month and day are accepted, and a time part is refused.
  EXPECT_TRUE(parse_calendar_date("2024-02-29").has_value());
  EXPECT_FALSE(parse_calendar_date("2023-02-29").has_value());
  EXPECT_TRUE(parse_calendar_date("2024-2-9").has_value());
  EXPECT_FALSE(parse_calendar_date("2024-02-29T10:00").has_value());
  EXPECT_FALSE(parse_calendar_date("2024-13-01").has_value());
  EXPECT_EQ(utc_compact_date(1'765'000'000'000), "20251206");
}

}  // namespace
