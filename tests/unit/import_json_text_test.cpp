#include <gtest/gtest.h>

#include "application/imports/json_text.h"
#include "application/imports/normalized_row.h"
#include "application/imports/normalized_row_reader.h"
#include "common/strict_json.h"

using namespace imports;

namespace {

// Every control character, the characters JSON escapes by name, DEL, and
// multi-byte UTF-8 of two, three and four bytes.
std::vector<std::string> awkward_texts() {
  std::vector<std::string> out = {"",
                                  "plain",
                                  "quote \" and backslash \\ and slash /",
                                  "\b\f\n\r\t",
                                  "\x7f",
                                  "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80",
                                  "\xef\xbb\xbf" "bom",
                                  " padded "};
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  out.push_back(controls);
  return out;
}

}  // namespace

// The direct writers give the bytes nlohmann's compact dump gives, since
// stored rows are compared and read back as text.
TEST(ImportJsonText, WritersMatchTheJsonLibrary) {
  for (const auto& s : awkward_texts()) {
    std::string out = "x";
    ASSERT_TRUE(json_text::append_string(out, s));
    EXPECT_EQ(out, "x" + nlohmann::json(s).dump());
  }
  std::string out = "x";
  EXPECT_FALSE(json_text::append_string(out, "bad \xc3("));
  EXPECT_EQ(out, "x");

  NormalizedImportRow full;
  full.first_name = "Ali \"Bo\"";
  full.display_name = "Ali\tBo";
  full.phone = full.normalized_phone = "+60123456789";
  full.country_calling_code = "60";
  full.email = "a@b.my";
  full.tags = {"vip", "caf\xc3\xa9", "a\\b"};
  full.payment_terms_days = 3650;
  full.custom_fields = {{"z_last", "1"}, {"a_first", "line\nbreak"}, {"tier", "\x01"}};
  full.note = "";
  NormalizedImportRow empty;
  empty.required_error = "PHONE_REQUIRED";
  empty.payment_terms_days = 0;
  for (const auto* r : {&full, &empty}) EXPECT_EQ(to_json_text(*r), to_json(*r).dump());
}

// The fast reader of stored raw rows accepts only what it reads exactly as
// the JSON library does; everything else goes to the library (and its error).
TEST(ImportJsonText, RawRowReading) {
  for (const auto& s : awkward_texts()) {
    nlohmann::json row = {{"Name", s}, {s.empty() ? "Column 1" : s, "v"}};
    std::string text = row.dump();
    RawRow fast;
    EXPECT_EQ(json_text::read_string_object(text, fast), text.find("\\u") == std::string::npos) << text;
    auto parsed = parse_raw_row(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(nlohmann::json(parsed.value()), row);
  }
  struct Case {
    const char* text;
    bool fast;        // read by the fast reader
    bool readable;    // parse_raw_row succeeds
  };
  const Case cases[] = {
      {"{}", true, true},
      {" { \"a\" : \"1\" , \"b\":\"\\/\" } ", true, true},
      {"{\"a\":\"\\u0041\"}", false, true},
      {"{\"a\":\"1\",\"a\":\"2\"}", false, true},
      {"{\"a\":1}", false, false},
      {"{\"a\":\"1\"", false, false},
      {"{\"a\":\"1\"} x", false, false},
      {"[\"a\"]", false, false},
      {"{\"a\":\"\xc3(\"}", false, false},
      {"{\"a\":\"tab\there\"}", false, false},
      {"{\"a\":\"\\x\"}", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    RawRow fast;
    EXPECT_EQ(json_text::read_string_object(c.text, fast), c.fast) << c.text;
    auto parsed = parse_raw_row(c.text);
    ASSERT_EQ(parsed.ok(), c.readable) << c.text;
    if (!c.readable) continue;
    RawRow expected;
    auto library = nlohmann::json::parse(c.text);
    for (auto& [k, v] : library.items()) expected[k] = v.get<std::string>();
    EXPECT_EQ(parsed.value(), expected) << c.text;
  }
}

// The event reader of stored normalized rows takes the shape prepare writes
// and nothing else; whatever it takes, it reads exactly as the general reader
// does, and parse_normalized_row gives the general reader's row or error.
TEST(ImportJsonText, NormalizedRowReading) {
  NormalizedImportRow full;
  full.first_name = "Ali \"Bo\"";
  full.last_name = "caf\xc3\xa9";
  full.display_name = "Ali\tBo";
  full.display_name_custom = true;
  full.phone = full.normalized_phone = "+60123456789";
  full.country_calling_code = "60";
  full.email = "a@b.my";
  full.tags = {"vip", "a\\b"};
  full.note = "";
  full.payment_terms_days = 3650;
  full.is_incomplete = true;
  full.lifecycle_state = "archived";
  full.custom_fields = {{"tier", "gold"}, {"since", "2020-01-01"}};
  NormalizedImportRow empty;
  empty.required_error = "PHONE_REQUIRED";
  const std::string stored = to_json_text(full);
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = to_json_text(empty);
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  struct Case {
    std::string text;
    bool fast;      // taken by the event reader
    bool readable;  // parse_normalized_row succeeds
  };
  const Case cases[] = {
      {stored, true, true},
      {to_json_text(empty), true, true},
      {with("\"email\":null,", ""), true, true},                              // optional key left out
      {with("\"customFields\":{}", "\"customFields\":null"), true, true},
      {with("\"paymentTermsDays\":null", "\"paymentTermsDays\":-5"), true, true},
      {with("\"tags\":[]", "\"tags\":[],\"extra\":1"), false, true},          // unknown key: general reader ignores it
      {with("\"tags\":[]", "\"tags\":[],\"tags\":[]"), false, false},        // repeated key
      {with("\"customFields\":{}", "\"customFields\":{\"a\":\"1\",\"a\":\"2\"}"), false, false},
      {with("\"customFields\":{}", "\"customFields\":{\"a\":1}"), false, false},
      {with("\"tags\":[]", "\"tags\":null"), false, false},
      {with("\"tags\":[]", "\"tags\":[1]"), false, false},
      {with("\"firstName\":\"\"", "\"firstName\":null"), false, false},
      {with("\"firstName\":\"\",", ""), false, false},                        // required key left out
      {with("\"isIncomplete\":false", "\"isIncomplete\":0"), false, false},
      {with("\"paymentTermsDays\":null", "\"paymentTermsDays\":1.5"), false, false},
      {with("\"paymentTermsDays\":null", "\"paymentTermsDays\":18446744073709551615"), false, true},
      {to_json(full).dump() + " x", false, false},
      {"[" + std::string(30, ',') + "]", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    NormalizedImportRow fast;
    EXPECT_EQ(read_stored_normalized_row(c.text, fast), c.fast) << c.text;
    std::string error;
    auto value = parse_strict(c.text, &error);
    auto general = value ? normalized_from_json(*value) : Result<NormalizedImportRow>(AppError::internal(error));
    ASSERT_EQ(general.ok(), c.readable) << c.text;
    auto parsed = parse_normalized_row(c.text);
    ASSERT_EQ(parsed.ok(), c.readable) << c.text;
    if (!c.readable) {
      EXPECT_EQ(parsed.error().display(), general.error().display()) << c.text;
      continue;
    }
    EXPECT_EQ(to_json(parsed.value()), to_json(general.value())) << c.text;
    if (c.fast) {
      EXPECT_EQ(to_json(fast), to_json(general.value())) << c.text;
    }
  }
}
