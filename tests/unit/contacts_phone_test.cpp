/*
 * Tests the phone helpers directly. normalize_phone turns typed input into a plus sign followed by
 * 8 to 15 ASCII digits, or returns a Validation error with one of two messages.
 * infer_country_calling_code picks a calling code from a normalized number. collect_digits keeps
 * only ASCII digits.
 */
#include <gtest/gtest.h>

#include "application/contacts/phone_number.h"

using namespace contacts;

namespace {

constexpr const char* kUnsupported = "phone contains unsupported characters";
constexpr const char* kLength = "phone must include a country calling code and contain 8 to 15 international digits";

struct PhoneCase {
  const char* input;
  // ok decides whether expected is compared with the value or with the error detail.
  const char* expected;  // canonical phone, or the validation message
  bool ok;
};

TEST(NormalizePhone, CanonicalFormAndRefusals) {
  // A leading "00" is read as the international prefix, and repeated "00" pairs are stripped as
  // well. Separators, brackets and stray plus signs are dropped. A tab, slash, letter, inner
  // no-break space or non-ASCII digit is "unsupported". Empty or blank input is also "unsupported"
  // rather than a length error.
  const PhoneCase cases[] = {
      {"+60 12-345 6789", "+60123456789", true},
      {"(60) 12.345.6789", "+60123456789", true},
      {"60123456789", "+60123456789", true},
      {"0060123456789", "+60123456789", true},
      {"000060123456789", "+60123456789", true},
      {"1+2+3+4+5+6+7+8", "+12345678", true},
      {" \t+60123456789\t ", "+60123456789", true},
      {"\xE3\x80\x80+60123456789\xC2\xA0", "+60123456789", true},  // ideographic and no-break spaces trimmed
      {"+1234567", kLength, false},                                 // 7 digits
      {"+12345678", "+12345678", true},                             // 8 digits
      {"+123456789012345", "+123456789012345", true},               // 15 digits
      {"+1234567890123456", kLength, false},                        // 16 digits
      {"0123456789", kLength, false},                               // national trunk zero
      {"+0601234567", kLength, false},
      {"+00 60 1234 5678", kLength, false},  // the "00" rule does not apply after a plus sign
      {"0 060123456789", kLength, false},    // a separator between the zeros: no prefix rule
      {"(00)60123456789", kLength, false},   // a bracket before the zeros: no prefix rule
      {"+-()", kLength, false},
      {"", kUnsupported, false},
      {"   ", kUnsupported, false},
      {"+60\t123456789", kUnsupported, false},
      {"+60/123456789", kUnsupported, false},
      {"+60 12345678a", kUnsupported, false},
      {"+60\xC2\xA0" "123456789", kUnsupported, false},            // no-break space inside
      {"+60\xD9\xA1\xD9\xA2" "3456789", kUnsupported, false},      // Arabic-Indic digits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = normalize_phone(c.input);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << r.error().detail;
      EXPECT_EQ(r.value(), c.expected);
    } else {
      // If the call succeeds unexpectedly, the streamed value shows what was produced.
      ASSERT_FALSE(r.ok()) << r.value();
      EXPECT_EQ(r.error().kind, ErrorKind::Validation);
      EXPECT_EQ(r.error().detail, c.expected);
    }
  }
}

TEST(InferCallingCode, LongestListedCodeWins) {
  // Codes of one, two and three digits are found, while 800 and 888 are not listed. Input without
  // a leading plus, or with no digits, yields no code, and so does "+2".
  const std::pair<const char*, const char*> cases[] = {
      {"+60123456789", "60"}, {"+14155550123", "1"},   {"+74951234567", "7"},  {"+97150123456", "971"},
      {"+35312345678", "353"}, {"+21212345678", "212"}, {"+99812345678", "998"}, {"+80012345678", nullptr},
      {"+88812345678", nullptr}, {"60123456789", nullptr}, {"+", nullptr},       {"", nullptr},
      {"+2", nullptr},
  };
  for (const auto& [phone, code] : cases) {
    SCOPED_TRACE(phone);
    auto r = infer_country_calling_code(phone);
    if (code) {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(*r, code);
    } else {
      EXPECT_FALSE(r.has_value()) << *r;
    }
  }
}

TEST(CollectDigits, KeepsOnlyAsciiDigits) {
  // The multibyte character between "3" and "-4" is dropped along with the punctuation, leaving
  // 601234.
  EXPECT_EQ(collect_digits("+60 (12) 3\xD9\xA1-4"), "601234");
  EXPECT_EQ(collect_digits("abc"), "");
}

}  // namespace
