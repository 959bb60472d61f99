/*
 * Turns one staged import row (header name to cell text) into a NormalizedImportRow, or into the
 * code of the first check it fails, and converts that record to and from its stored JSON text.
 * MappedColumns resolves a field mapping to header names once. FieldReader uses it to fetch
 * trimmed cells, and normalize_import_row runs its numbered steps in a fixed order, returning as
 * soon as one fails. to_json and to_json_text emit the same 31 keys in the same order.
 * parse_normalized_row reads them back, trying the event reader first and falling back to a full
 * parse checked by normalized_from_json; parse_raw_row reads the staged cell map with the same
 * fast-then-general pattern.
 */
#include "application/imports/normalized_row.h"

#include <charconv>

#include "application/contacts/phone_number.h"
#include "application/imports/json_text.h"
#include "application/imports/normalized_row_reader.h"
#include "common/text_rules.h"
#include "common/unicode_text.h"

namespace imports {

namespace {

// True only when s is exactly n characters long and each one is an ASCII letter: "ab" passes for n
// = 2, while "a1" and "abc" do not.
bool ascii_letters(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool valid_email_shape(std::string_view e) {
  auto at = e.find('@');
  if (at == std::string_view::npos || e.find('@', at + 1) != std::string_view::npos) return false;
  auto domain = e.substr(at + 1);
  return at > 0 && !domain.empty() && domain.find('.') != std::string_view::npos;
}

// A signed 64-bit decimal: optional sign, then digits only.
std::optional<int64_t> parse_i64(std::string_view s) {
  // One leading '+' is dropped because from_chars does not accept it. A second '+', as in "++5",
  // or a lone "+" is then refused by the next check.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return std::nullopt;
  int64_t v = 0;
  // from_chars takes a leading '-' and reports values beyond the int64 range as an error. The end
  // check refuses trailing text, so "12a" yields none.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  if (s[0] == '-' && s.size() == 1) return std::nullopt;
  return v;
}

// The fixed import fields, in the order of MappedColumns.
enum Field : size_t {
  kFirstName,
  kLastName,
  kDisplayName,
  kDisplayNameCustom,
  kPhone,
  kEmail,
  kCompany,
  kJobTitle,
  kTags,
  kNote,
  kAddress,
  kPostcode,
  kCountryName,
  kCountryCode,
  kBirthday,
  kLanguageName,
  kLanguageCode,
  kCurrencyCode,
  kTaxNumber,
  kLeadSource,
  kConsentState,
  kContactType,
  kTelegramUsername,
  kTelegramUserId,
  kPaymentTermsDays,
  kIsIncomplete,
  kLifecycleState,
};
// Indexed by Field, so this order must match the enum. Each entry is the key looked up in an
// ImportMapping.
constexpr const char* kFieldKeys[MappedColumns::kFields] = {
    "first_name",   "last_name",     "display_name",      "display_name_custom", "phone",
    "email",        "company",       "job_title",         "tags",                "note",
    "address",      "postcode",      "country_name",      "country_code",        "birthday",
    "language_name", "language_code", "currency_code",     "tax_number",          "lead_source",
    "consent_state", "contact_type",  "telegram_username", "telegram_user_id",    "payment_terms_days",
    "is_incomplete", "lifecycle_state"};

// Reads the cells of one raw row through a resolved mapping. It holds references, so the row and
// the columns must outlive it, as they do inside normalize_import_row.
class FieldReader {
 public:
  FieldReader(const RawRow& raw, const MappedColumns& columns) : raw_(raw), columns_(columns) {}
  // The trimmed cell of the column mapped to the field; empty when unmapped.
  std::string_view operator()(Field f) const {
    // An unmapped field and a header absent from the row both read as the empty view, so later
    // steps treat them like a blank cell.
    const auto& header = columns_.header(f);
    return header ? cell(*header) : std::string_view();
  }
  std::string_view cell(const std::string& header) const {
    auto r = raw_.find(header);
    if (r == raw_.end()) return {};
    // The view points into the row's own string and stays valid only as long as raw does.
    return trim_unicode_view(r->second);
  }

 private:
  const RawRow& raw_;
  const MappedColumns& columns_;
};

using Outcome = std::variant<NormalizedImportRow, std::string>;

}  // namespace

// Used for every optional text field. out is cleared first, so a TooLong or Absent result always
// leaves it empty, and the length is counted with count_chars before the empty check.
Bounded optional_bounded(std::string_view trimmed, size_t max_chars, std::optional<std::string>& out) {
  out.reset();
  if (count_chars(trimmed) > max_chars) return Bounded::TooLong;
  if (trimmed.empty()) return Bounded::Absent;
  out = std::string(trimmed);
  return Bounded::Present;
}

std::variant<std::monostate, bool, std::string> parse_optional_bool(std::string_view text) {
  // Trims and lowercases ASCII before matching, so " YES " reads as true. Any other non-empty text
  // yields the error code instead of a flag.
  auto t = text::ascii_lower(trim_unicode_view(text));
  if (t.empty()) return std::monostate{};
  if (t == "1" || t == "true" || t == "yes") return true;
  if (t == "0" || t == "false" || t == "no") return false;
  return std::string("INVALID_BOOLEAN");
}

MappedColumns::MappedColumns(const ImportMapping& mapping) {
  // Fills one header slot per fixed field. A key missing from the mapping, or mapped to the empty
  // text, leaves the slot empty, and FieldReader reads that as unmapped.
  for (size_t f = 0; f < kFields; ++f) {
    auto m = mapping.find(kFieldKeys[f]);
    if (m != mapping.end() && !m->second.empty()) headers_[f] = m->second;
  }
  // Keys starting with "custom:" are kept with those seven characters removed, so "custom:vat"
  // becomes "vat". They come in the map's sorted key order, and their header may be empty; such
  // columns are skipped when read.
  for (const auto& [key, header] : mapping)
    if (key.rfind("custom:", 0) == 0) custom_.emplace_back(key.substr(7), header);
}

// Resolves the mapping for this one call. For many rows, build MappedColumns once and use the
// overload below.
Outcome normalize_import_row(const RawRow& raw, const ImportMapping& mapping, int64_t today) {
  return normalize_import_row(raw, MappedColumns(mapping), today);
}

// Steps run in the numbered order below, and the first failing check ends the row. When a row
// breaks several rules, only the earliest code is reported, so reordering steps changes which code
// users see.
Outcome normalize_import_row(const RawRow& raw, const MappedColumns& columns, int64_t today) {
  FieldReader field(raw, columns);
  NormalizedImportRow r;

  // 1-2. Names, splitting a lone display name at its first blank.
  std::string_view display = field(kDisplayName);
  // Explicit first and last names win. The display name is split only when both are blank.
  r.first_name = field(kFirstName);
  r.last_name = field(kLastName);
  if (r.first_name.empty() && r.last_name.empty() && !display.empty()) {
    // split starts at the end, so a display name with no blank becomes the whole first name.
    size_t split = display.size();
    // decode_utf8_at sets len to step to the next character, so non-ASCII spaces split too. "Ana
    // Maria Lopez" gives first "Ana" and, after trimming the rest, last "Maria Lopez".
    for (size_t i = 0, len = 0; i < display.size(); i += len)
      if (is_unicode_space(decode_utf8_at(display, i, len))) {
        split = i;
        break;
      }
    r.first_name = display.substr(0, split);
    if (split < display.size()) r.last_name = trim_unicode(display.substr(split));
  }
  // The 80-character limit is applied after splitting, so it also covers names taken from the
  // display name.
  if (count_chars(r.first_name) > 80 || count_chars(r.last_name) > 80) return std::string("NAME_TOO_LONG");

  // 3. Phone: a leading apostrophe (how spreadsheets keep text) is dropped.
  std::string_view phone = field(kPhone);
  // A cell holding only the apostrophe becomes empty and is then handled as a missing phone.
  if (!phone.empty() && phone[0] == '\'') phone.remove_prefix(1);
  if (phone.empty()) {
    // A missing phone does not reject the row: the error is recorded, and step 20 marks the row
    // incomplete.
    r.required_error = "PHONE_REQUIRED";
  } else {
    auto n = contacts::normalize_phone(phone);
    // A phone that is present but fails normalisation rejects the whole row, unlike a missing one.
    if (!n.ok()) return std::string("INVALID_PHONE");
    r.phone = n.value();
    r.normalized_phone = r.phone;
    r.country_calling_code = contacts::infer_country_calling_code(r.phone);
  }

  // 4. E-mail.
  std::string_view email = field(kEmail);
  // The length limit is checked before emptiness and shape, so an over-long e-mail reports the
  // same INVALID_EMAIL as a malformed one.
  if (count_chars(email) > 254) return std::string("INVALID_EMAIL");
  if (!email.empty()) {
    if (!valid_email_shape(email)) return std::string("INVALID_EMAIL");
    r.email = std::string(email);
  }

  // 5. Bounded texts.
  struct Bound {
    Field key;
    size_t max;
    const char* code;
    std::optional<std::string>* out;
  };
  // Each entry gives the field, its character limit, the code for excess and the member it fills.
  // Entries are checked in this order, so an over-long company is reported before an over-long
  // note.
  const Bound bounded[] = {
      {kCompany, 120, "COMPANY_TOO_LONG", &r.company},
      {kJobTitle, 120, "JOB_TITLE_TOO_LONG", &r.job_title},
      {kNote, 2000, "NOTE_TOO_LONG", &r.note},
      {kAddress, 500, "ADDRESS_TOO_LONG", &r.address},
      {kPostcode, 32, "POSTCODE_TOO_LONG", &r.postcode},
      {kCountryName, 120, "COUNTRY_TOO_LONG", &r.country_name},
      {kCountryCode, 2, "INVALID_COUNTRY_CODE", &r.country_code},
  };
  for (const auto& b : bounded)
    if (optional_bounded(field(b.key), b.max, *b.out) == Bounded::TooLong) return std::string(b.code);

  // 6. Country name and code go together.
  if (r.country_code) r.country_code = text::ascii_upper(*r.country_code);
  // The code was uppercased just above, and now both or neither of name and code must be present.
  // A name with no code gives INVALID_COUNTRY, while a three-letter code has already failed as
  // INVALID_COUNTRY_CODE.
  if (r.country_name.has_value() != r.country_code.has_value()) return std::string("INVALID_COUNTRY");
  // Only codes of at most two characters reach this check, so it refuses a single letter and
  // non-letters such as "1a".
  if (r.country_code && !ascii_letters(*r.country_code, 2)) return std::string("INVALID_COUNTRY");

  // 7. Birthday.
  if (optional_bounded(field(kBirthday), 10, r.birthday) == Bounded::TooLong) return std::string("INVALID_BIRTHDAY");
  if (r.birthday) {
    auto day = text::parse_calendar_date(*r.birthday);
    if (!day) return std::string("INVALID_BIRTHDAY");
    // The parsed day is compared with today as a day number. A birthday equal to today passes, and
    // one a day later gives FUTURE_BIRTHDAY.
    if (*day > today) return std::string("FUTURE_BIRTHDAY");
  }

  // 8. Language name and code go together.
  if (optional_bounded(field(kLanguageName), 120, r.language_name) == Bounded::TooLong)
    return std::string("LANGUAGE_TOO_LONG");
  // As with country, an over-long code gets its own code first; lowercasing and the
  // both-or-neither rule follow, so "EN" given with a name is stored as "en".
  if (optional_bounded(field(kLanguageCode), 2, r.language_code) == Bounded::TooLong)
    return std::string("INVALID_LANGUAGE_CODE");
  if (r.language_code) r.language_code = text::ascii_lower(*r.language_code);
  if (r.language_name.has_value() != r.language_code.has_value()) return std::string("INVALID_LANGUAGE");
  if (r.language_code && !ascii_letters(*r.language_code, 2)) return std::string("INVALID_LANGUAGE");

  // 9. Currency.
  std::string_view currency = field(kCurrencyCode);
  // Unlike the other codes, currency needs no paired name. "usd" is stored as "USD", while "US" or
  // "US$" gives INVALID_CURRENCY.
  if (!currency.empty()) {
    r.currency_code = text::ascii_upper(currency);
    if (!ascii_letters(*r.currency_code, 3)) return std::string("INVALID_CURRENCY");
  }

  // 10. Tax number, lead source.
  if (optional_bounded(field(kTaxNumber), 80, r.tax_number) == Bounded::TooLong)
    return std::string("TAX_NUMBER_TOO_LONG");
  if (optional_bounded(field(kLeadSource), 80, r.lead_source) == Bounded::TooLong)
    return std::string("LEAD_SOURCE_TOO_LONG");

  // 11. Consent words.
  std::string consent = text::ascii_lower(field(kConsentState));
  // Hyphens become underscores after lowercasing, so "Opt-In", "opt_in" and "OPTED-IN" all map to
  // "opted_in".
  for (char& c : consent)
    if (c == '-') c = '_';
  // An empty cell leaves consent absent rather than "unknown". Only the listed spellings are
  // accepted, and anything else rejects the row.
  if (consent.empty())
    r.consent_state = std::nullopt;
  else if (consent == "unknown")
    r.consent_state = "unknown";
  else if (consent == "opt_in" || consent == "opted_in")
    r.consent_state = "opted_in";
  else if (consent == "opt_out" || consent == "opted_out")
    r.consent_state = "opted_out";
  else
    return std::string("INVALID_CONSENT");

  // 12. Contact type and Telegram details.
  if (optional_bounded(field(kContactType), 60, r.contact_type) == Bounded::TooLong)
    return std::string("CONTACT_TYPE_TOO_LONG");
  // Telegram values are kept as trimmed text with only a length bound; the user id is not checked
  // to be numeric.
  if (optional_bounded(field(kTelegramUsername), 64, r.telegram_username) == Bounded::TooLong)
    return std::string("TELEGRAM_USERNAME_TOO_LONG");
  if (optional_bounded(field(kTelegramUserId), 64, r.telegram_user_id) == Bounded::TooLong)
    return std::string("TELEGRAM_USER_ID_TOO_LONG");

  // 13. Payment terms.
  std::string_view terms = field(kPaymentTermsDays);
  // parse_i64 refuses fractions and other text, and the range is 0 to 3650 inclusive: "30" and
  // "+30" give 30, while "-1" or "3651" give INVALID_PAYMENT_TERMS.
  if (!terms.empty()) {
    auto v = parse_i64(terms);
    if (!v || *v < 0 || *v > 3650) return std::string("INVALID_PAYMENT_TERMS");
    r.payment_terms_days = *v;
  }

  // 14. Incomplete flag as given.
  auto incomplete = parse_optional_bool(field(kIsIncomplete));
  if (auto* code = std::get_if<std::string>(&incomplete)) return *code;
  // An unreadable flag has already returned INVALID_BOOLEAN. A blank cell and an explicit "no"
  // both count as not given.
  bool incomplete_given = std::holds_alternative<bool>(incomplete) && std::get<bool>(incomplete);

  // 15. Lifecycle.
  std::string lifecycle = text::ascii_lower(field(kLifecycleState));
  // An empty cell defaults to "active". "archived" and "deleted" are compared after lowercasing,
  // so "ARCHIVED" is stored as "archived".
  if (lifecycle.empty() || lifecycle == "active")
    r.lifecycle_state = "active";
  else if (lifecycle == "archived" || lifecycle == "deleted")
    r.lifecycle_state = lifecycle;
  else
    return std::string("INVALID_LIFECYCLE_STATE");

  // 16. Tags: split at "," and ";", the first 50 non-empty pieces.
  std::string_view tags = field(kTags);
  size_t start = 0;
  // The <= bound lets the piece after the last separator be read, and each pass moves start past
  // one separator. "vip; lead,,x," gives ["vip", "lead", "x"], because empty pieces are skipped.
  // Once 50 tags are held the loop stops, so later pieces are neither stored nor length-checked.
  while (start <= tags.size() && r.tags.size() < 50) {
    size_t end = tags.find_first_of(",;", start);
    if (end == std::string_view::npos) end = tags.size();
    auto piece = trim_unicode_view(tags.substr(start, end - start));
    if (!piece.empty()) {
      // The 80-character limit applies to each trimmed piece, not to the whole cell.
      if (count_chars(piece) > 80) return std::string("TAG_TOO_LONG");
      r.tags.emplace_back(piece);
    }
    // When end is tags.size(), start becomes size + 1 and the loop ends, even for an empty cell.
    start = end + 1;
  }

  // 17. Custom values, typed later against their definitions.
  for (const auto& [name, header] : columns.custom()) {
    // A custom key mapped to the empty header is skipped. cell() trims the text, and a blank value
    // adds no entry.
    auto text = header.empty() ? std::string_view() : field.cell(header);
    if (!text.empty()) r.custom_fields[name] = std::string(text);
  }

  // 18. Display name.
  std::string composed = trim_unicode(r.first_name + " " + r.last_name);
  // composed is "first last" trimmed, so a missing part leaves no stray blank. With neither name
  // it falls back to the e-mail, then the phone, then the fixed text "Imported contact".
  if (composed.empty()) composed = r.email ? *r.email : !r.phone.empty() ? r.phone : std::string("Imported contact");
  // A given display name is kept as is. composed is still needed for the custom flag below.
  r.display_name = display.empty() ? composed : std::string(display);

  // 19. Whether the display name is the user's own.
  auto custom = parse_optional_bool(field(kDisplayNameCustom));
  if (auto* code = std::get_if<std::string>(&custom)) return *code;
  // An explicit flag wins. Otherwise a display name counts as the user's own only when it differs
  // from the composed one: "Ana Maria Lopez" split as above recomposes to the same text and gives
  // false, while "Dr Ana" next to explicit names "Ana" and "Lopez" gives true.
  if (auto* given = std::get_if<bool>(&custom))
    r.display_name_custom = *given;
  else
    r.display_name_custom = !display.empty() && display != composed;

  // 20. Completeness.
  r.is_incomplete = r.phone.empty() || incomplete_given;
  return r;
}

// Key order here must match kKeys and the stored-row reader's table, since the positional array
// form and to_json_text use the same order.
ojson to_json(const NormalizedImportRow& r) {
  ojson custom = ojson::object();
  // Custom fields become a nested object of strings, inserted in the map's sorted key order.
  for (const auto& [k, v] : r.custom_fields) custom[k] = v;
  return ojson{{"firstName", r.first_name},
               {"lastName", r.last_name},
               {"displayName", r.display_name},
               {"displayNameCustom", r.display_name_custom},
               {"phone", r.phone},
               {"normalizedPhone", r.normalized_phone},
               {"countryCallingCode", or_null(r.country_calling_code)},
               {"email", or_null(r.email)},
               {"company", or_null(r.company)},
               {"jobTitle", or_null(r.job_title)},
               {"tags", r.tags},
               {"note", or_null(r.note)},
               {"address", or_null(r.address)},
               {"postcode", or_null(r.postcode)},
               {"countryName", or_null(r.country_name)},
               {"countryCode", or_null(r.country_code)},
               {"birthday", or_null(r.birthday)},
               {"languageName", or_null(r.language_name)},
               {"languageCode", or_null(r.language_code)},
               {"currencyCode", or_null(r.currency_code)},
               {"taxNumber", or_null(r.tax_number)},
               {"leadSource", or_null(r.lead_source)},
               {"consentState", or_null(r.consent_state)},
               {"contactType", or_null(r.contact_type)},
               {"telegramUsername", or_null(r.telegram_username)},
               {"telegramUserId", or_null(r.telegram_user_id)},
               {"paymentTermsDays", or_null(r.payment_terms_days)},
               {"isIncomplete", r.is_incomplete},
               {"lifecycleState", r.lifecycle_state},
               {"requiredError", or_null(r.required_error)},
               {"customFields", custom}};
}

// Written directly: preparing stores one record per row, and building the
// JSON value first cost more than normalising the row. The text is the one
// to_json(r).dump() gives; that path is kept for text that is not UTF-8.
std::string to_json_text(const NormalizedImportRow& r) {
  std::string out;
  out.reserve(640);
  out.push_back('{');
  // ok turns false if any append_string call fails. The text built so far is then dropped, and the
  // to_json path produces the result instead.
  bool ok = true;
  auto key = [&](const char* k) {
    // A comma goes before every key but the first: right after the opening brace, out has size 1.
    if (out.size() > 1) out.push_back(',');
    out.push_back('"');
    out += k;
    out += "\":";
  };
  auto text = [&](const char* k, std::string_view v) {
    key(k);
    ok = ok && json_text::append_string(out, v);
  };
  // An absent optional still writes its key, with null, so all 31 keys are present, as in to_json.
  auto opt_text = [&](const char* k, const std::optional<std::string>& v) {
    if (v)
      text(k, *v);
    else {
      key(k);
      out += "null";
    }
  };
  auto flag = [&](const char* k, bool v) {
    key(k);
    out += v ? "true" : "false";
  };
  text("firstName", r.first_name);
  text("lastName", r.last_name);
  text("displayName", r.display_name);
  flag("displayNameCustom", r.display_name_custom);
  text("phone", r.phone);
  text("normalizedPhone", r.normalized_phone);
  opt_text("countryCallingCode", r.country_calling_code);
  opt_text("email", r.email);
  opt_text("company", r.company);
  opt_text("jobTitle", r.job_title);
  // Tags are written inline as the only array member, with commas between the elements.
  key("tags");
  out.push_back('[');
  for (size_t i = 0; i < r.tags.size(); ++i) {
    if (i) out.push_back(',');
    ok = ok && json_text::append_string(out, r.tags[i]);
  }
  out.push_back(']');
  opt_text("note", r.note);
  opt_text("address", r.address);
  opt_text("postcode", r.postcode);
  opt_text("countryName", r.country_name);
  opt_text("countryCode", r.country_code);
  opt_text("birthday", r.birthday);
  opt_text("languageName", r.language_name);
  opt_text("languageCode", r.language_code);
  opt_text("currencyCode", r.currency_code);
  opt_text("taxNumber", r.tax_number);
  opt_text("leadSource", r.lead_source);
  opt_text("consentState", r.consent_state);
  opt_text("contactType", r.contact_type);
  opt_text("telegramUsername", r.telegram_username);
  opt_text("telegramUserId", r.telegram_user_id);
  key("paymentTermsDays");
  // Payment terms are the only number; std::to_string prints the int64 in plain decimal.
  out += r.payment_terms_days ? std::to_string(*r.payment_terms_days) : std::string("null");
  flag("isIncomplete", r.is_incomplete);
  text("lifecycleState", r.lifecycle_state);
  opt_text("requiredError", r.required_error);
  key("customFields");
  out.push_back('{');
  bool first = true;
  // Keys come out in the map's sorted order, the same order in which to_json inserts them.
  for (const auto& [k, v] : r.custom_fields) {
    if (!first) out.push_back(',');
    first = false;
    ok = ok && json_text::append_string(out, k);
    out.push_back(':');
    ok = ok && json_text::append_string(out, v);
  }
  // Closes customFields and then the row object.
  out += "}}";
  if (!ok) return to_json(r).dump();
  return out;
}

namespace {

// Key order of the positional form: element i of a 31-element array is read under kKeys[i],
// matching the order that to_json writes.
constexpr const char* kKeys[31] = {"firstName",
                                   "lastName",
                                   "displayName",
                                   "displayNameCustom",
                                   "phone",
                                   "normalizedPhone",
                                   "countryCallingCode",
                                   "email",
                                   "company",
                                   "jobTitle",
                                   "tags",
                                   "note",
                                   "address",
                                   "postcode",
                                   "countryName",
                                   "countryCode",
                                   "birthday",
                                   "languageName",
                                   "languageCode",
                                   "currencyCode",
                                   "taxNumber",
                                   "leadSource",
                                   "consentState",
                                   "contactType",
                                   "telegramUsername",
                                   "telegramUserId",
                                   "paymentTermsDays",
                                   "isIncomplete",
                                   "lifecycleState",
                                   "requiredError",
                                   "customFields"};

// Thrown by the helpers below and caught in normalized_from_json, which turns its text into the
// error result.
struct Bad {
  std::string what;
};

// A required key must exist, though it may hold null, which the caller's type check then refuses.
// An optional key that is missing or null gives nullptr.
const ojson* member(const ojson& obj, const char* key, bool required) {
  auto it = obj.find(key);
  if (it == obj.end() || (!required && it->is_null())) {
    if (required) throw Bad{std::string("missing field `") + key + "`"};
    return nullptr;
  }
  return &*it;
}

std::string req_str(const ojson& o, const char* k) {
  const ojson* v = member(o, k, true);
  if (!v->is_string()) throw Bad{std::string("invalid type for `") + k + "`, expected a string"};
  return v->get<std::string>();
}
bool req_bool(const ojson& o, const char* k) {
  const ojson* v = member(o, k, true);
  if (!v->is_boolean()) throw Bad{std::string("invalid type for `") + k + "`, expected a boolean"};
  return v->get<bool>();
}
// Missing or null reads as none; any other non-string value is an error.
std::optional<std::string> opt_str(const ojson& o, const char* k) {
  const ojson* v = member(o, k, false);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw Bad{std::string("invalid type for `") + k + "`, expected a string"};
  return v->get<std::string>();
}

}  // namespace

Result<NormalizedImportRow> normalized_from_json(const ojson& in) {
  try {
    // The stored form is an object; the positional form is converted first.
    ojson positional;
    // An array is accepted only with exactly 31 elements, each copied under its key from kKeys, so
    // the rest of the function reads a single object form.
    if (in.is_array()) {
      if (in.size() != 31) throw Bad{"invalid length " + std::to_string(in.size()) + ", expected 31 elements"};
      positional = ojson::object();
      for (size_t i = 0; i < 31; ++i) positional[kKeys[i]] = in[i];
    } else if (!in.is_object()) {
      throw Bad{"invalid type, expected a normalized import row"};
    }
    // positional is filled only for the array case, so the reference picks it then and the input
    // otherwise. Keys not read below are ignored.
    const ojson& o = in.is_array() ? positional : in;
    NormalizedImportRow r;
    r.first_name = req_str(o, "firstName");
    r.last_name = req_str(o, "lastName");
    r.display_name = req_str(o, "displayName");
    r.display_name_custom = req_bool(o, "displayNameCustom");
    r.phone = req_str(o, "phone");
    r.normalized_phone = req_str(o, "normalizedPhone");
    r.country_calling_code = opt_str(o, "countryCallingCode");
    r.email = opt_str(o, "email");
    r.company = opt_str(o, "company");
    r.job_title = opt_str(o, "jobTitle");
    // tags is required and must be an array of strings; an empty array is accepted.
    const ojson* tags = member(o, "tags", true);
    if (!tags->is_array()) throw Bad{"invalid type for `tags`, expected a sequence"};
    for (const auto& t : *tags) {
      if (!t.is_string()) throw Bad{"invalid type for a tag, expected a string"};
      r.tags.push_back(t.get<std::string>());
    }
    r.note = opt_str(o, "note");
    r.address = opt_str(o, "address");
    r.postcode = opt_str(o, "postcode");
    r.country_name = opt_str(o, "countryName");
    r.country_code = opt_str(o, "countryCode");
    r.birthday = opt_str(o, "birthday");
    r.language_name = opt_str(o, "languageName");
    r.language_code = opt_str(o, "languageCode");
    r.currency_code = opt_str(o, "currencyCode");
    r.tax_number = opt_str(o, "taxNumber");
    r.lead_source = opt_str(o, "leadSource");
    r.consent_state = opt_str(o, "consentState");
    r.contact_type = opt_str(o, "contactType");
    r.telegram_username = opt_str(o, "telegramUsername");
    r.telegram_user_id = opt_str(o, "telegramUserId");
    // paymentTermsDays may be missing or null. Otherwise it must be an integer, with no range
    // check here.
    if (const ojson* v = member(o, "paymentTermsDays", false)) {
      if (!v->is_number_integer()) throw Bad{"invalid type for `paymentTermsDays`, expected an integer"};
      r.payment_terms_days = v->get<int64_t>();
    }
    r.is_incomplete = req_bool(o, "isIncomplete");
    r.lifecycle_state = req_str(o, "lifecycleState");
    r.required_error = opt_str(o, "requiredError");
    // customFields may be missing or null. Otherwise every value must be a string.
    if (const ojson* v = member(o, "customFields", false)) {
      if (!v->is_object()) throw Bad{"invalid type for `customFields`, expected a map"};
      for (const auto& [k, val] : v->items()) {
        if (!val.is_string()) throw Bad{"invalid type for a custom field value, expected a string"};
        r.custom_fields[k] = val.get<std::string>();
      }
    }
    return r;
  } catch (const Bad& b) {
    // The helpers' messages, and any other standard exception raised while reading, become an
    // internal error carrying the message text.
    return AppError::internal(b.what);
  } catch (const std::exception& e) {
    return AppError::internal(e.what());
  }
}

Result<NormalizedImportRow> parse_normalized_row(const std::string& text) {
  NormalizedImportRow row;
  // The event reader is tried first and fills row only on full success. Text it refuses, such as
  // the positional array form or an object with extra keys, is parsed again with parse_strict and
  // checked by normalized_from_json, whose messages describe the failure.
  if (read_stored_normalized_row(text, row)) return row;
  std::string error;
  auto v = parse_strict(text, &error);
  if (!v) return AppError::internal(error);
  return normalized_from_json(*v);
}

Result<RawRow> parse_raw_row(std::string_view text) {
  RawRow fast;
  // The fast reader handles the usual all-string object. Otherwise nlohmann parses without
  // throwing, and a parse error shows up as a discarded value.
  if (json_text::read_string_object(text, fast)) return fast;
  nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return AppError::internal("the stored import row is not JSON");
  if (!v.is_object()) return AppError::internal("invalid type, expected a map of cell texts");
  RawRow out;
  // Every cell must be a string; a number or null anywhere rejects the whole row text.
  for (auto& [k, val] : v.items()) {
    if (!val.is_string()) return AppError::internal("invalid type for a cell, expected a string");
    out.emplace(k, val.get<std::string>());
  }
  return out;
}

}  // namespace imports
