/*
 * Checks typed phone numbers, turns them into "+" followed by digits, and reads the calling code
 * off a canonical number. normalize_phone trims the text and rejects any character other than
 * digits, space and ( ) + - . characters. It keeps the ASCII digits through collect_digits, drops
 * leading zeros after a "00" prefix and checks the length. infer_country_calling_code scans
 * kCallingCodes in table order.
 */
#include "application/contacts/phone_number.h"

#include <array>

#include "application/contacts/text_rules.h"

namespace contacts {

namespace {

// Three-digit codes, then two-digit codes, then "1" and "7": the first prefix
// that matches wins, so the longest code always does.
constexpr std::array<std::string_view, 207> kCallingCodes = {
    "211", "212", "213", "216", "218", "220", "221", "222", "223", "224", "225", "226", "227", "228", "229",
    "230", "231", "232", "233", "234", "235", "236", "237", "238", "239", "240", "241", "242", "243", "244",
    "245", "246", "247", "248", "249", "250", "251", "252", "253", "254", "255", "256", "257", "258", "260",
    "261", "262", "263", "264", "265", "266", "267", "268", "269", "290", "291", "297", "298", "299", "350",
    "351", "352", "353", "354", "355", "356", "357", "358", "359", "370", "371", "372", "373", "374", "375",
    "376", "377", "378", "379", "380", "381", "382", "383", "385", "386", "387", "389", "420", "421", "423",
    "500", "501", "502", "503", "504", "505", "506", "507", "508", "509", "590", "591", "592", "593", "594",
    "595", "596", "597", "598", "599", "670", "672", "673", "674", "675", "676", "677", "678", "679", "680",
    "681", "682", "683", "685", "686", "687", "688", "689", "690", "691", "692", "850", "852", "853", "855",
    "856", "880", "886", "960", "961", "962", "963", "964", "965", "966", "967", "968", "970", "971", "972",
    "973", "974", "975", "976", "977", "992", "993", "994", "995", "996", "998",
    "20", "27", "30", "31", "32", "33", "34", "36", "39", "40", "41", "43", "44", "45", "46", "47", "48",
    "49", "51", "52", "53", "54", "55", "56", "57", "58", "60", "61", "62", "63", "64", "65", "66", "81",
    "82", "84", "86", "90", "91", "92", "93", "94", "95", "98",
    "1", "7"};

constexpr bool all_codes_present() {
  for (std::string_view code : kCallingCodes)
    if (code.empty()) return false;
  return true;
}
// Array elements left without an initializer are empty views, so this check fails the build when
// fewer than 207 codes are listed.
static_assert(all_codes_present(), "the calling-code table must hold 207 codes");

constexpr const char* kUnsupported = "phone contains unsupported characters";
constexpr const char* kBadLength =
    "phone must include a country calling code and contain 8 to 15 international digits";

bool allowed_phone_char(char ch) {
  return (ch >= '0' && ch <= '9') || ch == ' ' || ch == '(' || ch == ')' || ch == '+' || ch == '-' || ch == '.';
}

}  // namespace

std::string collect_digits(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch >= '0' && ch <= '9') out.push_back(ch);
  return out;
}

Result<std::string> normalize_phone(std::string_view text) {
  std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return AppError::validation(kUnsupported);
  // Every non-ASCII byte is outside the allowed set, so a byte check suffices.
  for (char ch : trimmed)
    if (!allowed_phone_char(ch)) return AppError::validation(kUnsupported);
  std::string digits = collect_digits(trimmed);
  // A leading "00" stands for the international prefix, so every leading zero of the digits goes.
  // Example: "00 44 20 7946 0000" gives 00442079460000, then 442079460000, then +442079460000.
  if (trimmed.size() >= 2 && trimmed[0] == '0' && trimmed[1] == '0') {
    size_t zeros = digits.find_first_not_of('0');
    digits.erase(0, zeros == std::string::npos ? digits.size() : zeros);
  }
  // The length tests come first, so digits[0] is read only when there are at least 8 digits.
  // Without a "00" prefix, "020 7946 0000" keeps its leading zero and is refused.
  if (digits.size() < 8 || digits.size() > 15 || digits[0] == '0') return AppError::validation(kBadLength);
  return "+" + digits;
}

std::optional<std::string> infer_country_calling_code(std::string_view phone) {
  if (phone.empty() || phone[0] != '+') return std::nullopt;
  std::string_view rest = phone.substr(1);
  // Example: "+447700900123" matches no three-digit code and then matches "44". "+12125550100"
  // falls through to "1".
  for (std::string_view code : kCallingCodes)
    if (rest.starts_with(code)) return std::string(code);
  return std::nullopt;
}

}  // namespace contacts
