/*
 * Reads the stored JSON text of a normalized row straight into a NormalizedImportRow through
 * nlohmann's SAX events, without building a JSON value. kMembers lists the 31 keys with their kind
 * and, for plain members, a pointer to the field to fill. RowEvents walks a small state machine
 * and refuses any event that does not fit the expected shape by returning false, which stops the
 * parse. read_stored_normalized_row accepts the row only when parsing ends in Done and every
 * required key was seen, so the caller can fall back to a general reader otherwise.
 */
#include "application/imports/normalized_row_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

namespace imports {

namespace {

// A kind decides which events a member may receive and whether the member may be missing.
enum class Kind { RequiredText, RequiredFlag, OptionalText, Tags, OptionalInteger, CustomFields };

// One member of the stored row: its key, its kind and where it goes.
struct Member {
  std::string_view key;
  Kind kind;
  // Only the pointer matching the kind is set. Tags, OptionalInteger and CustomFields use none and
  // write their fixed fields directly.
  std::string NormalizedImportRow::*text = nullptr;
  std::optional<std::string> NormalizedImportRow::*optional_text = nullptr;
  bool NormalizedImportRow::*flag = nullptr;
};

using R = NormalizedImportRow;
// Each builder puts the pointer in the slot its kind reads, leaving the others null.
Member text(std::string_view k, std::string R::*m) { return {k, Kind::RequiredText, m}; }
Member opt(std::string_view k, std::optional<std::string> R::*m) { return {k, Kind::OptionalText, nullptr, m}; }
Member flag(std::string_view k, bool R::*m) { return {k, Kind::RequiredFlag, nullptr, nullptr, m}; }

// Same keys and order as to_json writes. Keys are matched by name, so the order of members in the
// text does not matter.
const std::array<Member, 31> kMembers = {
    text("firstName", &R::first_name),
    text("lastName", &R::last_name),
    text("displayName", &R::display_name),
    flag("displayNameCustom", &R::display_name_custom),
    text("phone", &R::phone),
    text("normalizedPhone", &R::normalized_phone),
    opt("countryCallingCode", &R::country_calling_code),
    opt("email", &R::email),
    opt("company", &R::company),
    opt("jobTitle", &R::job_title),
    Member{"tags", Kind::Tags},
    opt("note", &R::note),
    opt("address", &R::address),
    opt("postcode", &R::postcode),
    opt("countryName", &R::country_name),
    opt("countryCode", &R::country_code),
    opt("birthday", &R::birthday),
    opt("languageName", &R::language_name),
    opt("languageCode", &R::language_code),
    opt("currencyCode", &R::currency_code),
    opt("taxNumber", &R::tax_number),
    opt("leadSource", &R::lead_source),
    opt("consentState", &R::consent_state),
    opt("contactType", &R::contact_type),
    opt("telegramUsername", &R::telegram_username),
    opt("telegramUserId", &R::telegram_user_id),
    Member{"paymentTermsDays", Kind::OptionalInteger},
    flag("isIncomplete", &R::is_incomplete),
    text("lifecycleState", &R::lifecycle_state),
    opt("requiredError", &R::required_error),
    Member{"customFields", Kind::CustomFields},
};

// Any event outside the expected shape returns false, which stops the parser.
class RowEvents : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit RowEvents(R& row) : row_(row) {}

  bool complete() const {
    if (place_ != Place::Done) return false;
    // Optional text, the integer and customFields may be missing. Every other member, tags
    // included, must have been seen.
    for (size_t i = 0; i < kMembers.size(); ++i)
      if (!seen_[i] && kMembers[i].kind != Kind::OptionalText && kMembers[i].kind != Kind::OptionalInteger &&
          kMembers[i].kind != Kind::CustomFields)
        return false;
    return true;
  }

  bool null() override {
    if (place_ != Place::Row) return false;
    Kind k = current().kind;
    // null is allowed only as the top-level value of an optional member and leaves the field at
    // its default. A null inside tags or customFields arrives in another place and is refused.
    return k == Kind::OptionalText || k == Kind::OptionalInteger || k == Kind::CustomFields;
  }
  bool boolean(bool v) override {
    if (place_ != Place::Row || current().kind != Kind::RequiredFlag) return false;
    row_.*current().flag = v;
    return true;
  }
  // Any int64 is stored; the 0 to 3650 range of normalisation is not rechecked.
  bool number_integer(number_integer_t v) override {
    if (place_ != Place::Row || current().kind != Kind::OptionalInteger) return false;
    row_.payment_terms_days = v;
    return true;
  }
  bool number_unsigned(number_unsigned_t v) override {
    // nlohmann reports non-negative integers through this event, so most values arrive here.
    // Values above the int64 maximum are refused before narrowing.
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) return false;
    return number_integer(static_cast<number_integer_t>(v));
  }
  bool number_float(number_float_t, const string_t&) override { return false; }
  bool binary(binary_t&) override { return false; }
  bool string(string_t& v) override {
    switch (place_) {
      case Place::Row:
        if (current().kind == Kind::RequiredText) {
          row_.*current().text = std::move(v);
          return true;
        }
        if (current().kind == Kind::OptionalText) {
          row_.*current().optional_text = std::move(v);
          return true;
        }
        return false;
      case Place::Tags:
        row_.tags.push_back(std::move(v));
        return true;
      case Place::Custom:
        // key() has already refused a repeated name, so the insert succeeds and pairs the value
        // with the key just read.
        return row_.custom_fields.emplace(std::move(custom_key_), std::move(v)).second;
      default:
        return false;
    }
  }
  bool start_object(std::size_t) override {
    if (place_ == Place::Start) {
      place_ = Place::Row;
      return true;
    }
    // The first object opens the row. A nested object is allowed only as the value of
    // customFields.
    if (place_ != Place::Row || current().kind != Kind::CustomFields) return false;
    place_ = Place::Custom;
    return true;
  }
  bool key(string_t& k) override {
    if (place_ == Place::Custom) {
      // A key repeated inside customFields is refused by the general reader.
      if (row_.custom_fields.count(k)) return false;
      custom_key_ = std::move(k);
      return true;
    }
    if (place_ != Place::Row) return false;
    // Top-level keys are looked up linearly in kMembers. An unknown key or one seen twice is
    // refused, which sends the text to the general reader.
    for (size_t i = 0; i < kMembers.size(); ++i)
      if (kMembers[i].key == k) {
        if (seen_[i]) return false;
        seen_[i] = true;
        current_ = i;
        return true;
      }
    return false;
  }
  // Closing customFields returns to the row. Closing the row ends in Done, which complete()
  // requires.
  bool end_object() override {
    if (place_ == Place::Custom) {
      place_ = Place::Row;
      return true;
    }
    if (place_ != Place::Row) return false;
    place_ = Place::Done;
    return true;
  }
  bool start_array(std::size_t) override {
    // An array is allowed only for tags, and nested arrays inside it are refused because place_ is
    // then Tags.
    if (place_ != Place::Row || current().kind != Kind::Tags) return false;
    place_ = Place::Tags;
    return true;
  }
  bool end_array() override {
    if (place_ != Place::Tags) return false;
    place_ = Place::Row;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Start is before the outer object, Row is at its top level, Tags and Custom are inside those
  // values, and Done is after the row closes.
  enum class Place { Start, Row, Tags, Custom, Done };
  const Member& current() const { return kMembers[current_]; }

  R& row_;
  Place place_ = Place::Start;
  size_t current_ = 0;
  // One flag per kMembers entry, set by key() to refuse duplicates and read by complete().
  std::array<bool, kMembers.size()> seen_{};
  std::string custom_key_;
};

}  // namespace

bool read_stored_normalized_row(const std::string& text, NormalizedImportRow& out) {
  NormalizedImportRow row;
  RowEvents events(row);
  // Fills a local row and moves it into out only when both the parse and the completeness check
  // succeed, so out is untouched when this returns false.
  if (!nlohmann::json::sax_parse(text, &events) || !events.complete()) return false;
  out = std::move(row);
  return true;
}

}  // namespace imports
