/*
 * Checks and normalizes contact input and reports the first broken rule by throwing through
 * fail(). validate_contact trims every text field and bounds its length in characters. It pairs
 * country and language names with their codes, normalizes the phone, and consults the database for
 * the lead source and the custom field definitions. The ensure_ helpers query stored contacts for
 * phone and e-mail collisions and for existence. They take an id to exclude, so an update does not
 * collide with the contact's own values.
 */
#include "application/contacts/contact_validation.h"

#include "application/contacts/custom_values.h"
#include "application/contacts/phone_number.h"
#include "application/contacts/text_rules.h"

namespace contacts {

AppError length_error(const char* label, size_t max) {
  return AppError::validation(std::string(label) + " is limited to " + std::to_string(max) + " characters");
}

// Lengths are counted in characters after trim_unicode, so surrounding spaces never count toward
// max.
std::string bounded_required_or_empty(std::string_view text, size_t max, const char* label) {
  std::string_view t = trim_unicode(text);
  if (char_count(t) > max) fail(length_error(label, max));
  return std::string(t);
}

// An absent value and a blank one both give nullopt, so a blank optional field is never stored as
// an empty string.
std::optional<std::string> bounded_optional(const std::optional<std::string>& text, size_t max, const char* label) {
  if (!text) return std::nullopt;
  std::string_view t = trim_unicode(*text);
  if (t.empty()) return std::nullopt;
  if (char_count(t) > max) fail(length_error(label, max));
  return std::string(t);
}

// Not trimmed: "" fails, and an id of 101 characters fails.
bool is_valid_record_id(std::string_view id) {
  size_t n = char_count(id);
  return n >= 1 && n <= 100;
}

bool is_valid_email(std::string_view email) {
  if (contains_unicode_space(email)) return false;
  size_t at = email.find('@');
  if (at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  if (at == 0) return false;
  std::string_view domain = email.substr(at + 1);
  return !domain.empty() && domain.find('.') != std::string_view::npos;
}

std::string validate_source(Connection& c, const std::optional<std::string>& source_id,
                            const std::optional<std::string>& existing_id) {
  // An absent or blank source falls back to this id, which then has to pass the same checks as any
  // other.
  std::string candidate = "source-manual";
  if (source_id) {
    std::string_view t = trim_unicode(*source_id);
    if (!t.empty()) candidate = std::string(t);
  }
  if (char_count(candidate) > 100) fail(AppError::validation("invalid lead source"));
  // Accepted if it names an unarchived lead source of the local workspace.
  if (c.scalar("SELECT EXISTS(SELECT 1 FROM lead_sources WHERE id = ?1 AND workspace_id = 'local' "
               "AND archived_at IS NULL)",
               candidate))
    return candidate;
  // Otherwise, on an update, the source the contact already holds stays accepted even if it has
  // been archived since, so editing other fields does not fail.
  if (existing_id && c.scalar("SELECT EXISTS(SELECT 1 FROM contacts WHERE id = ?1 AND workspace_id = 'local' "
                              "AND source_id = ?2)",
                              *existing_id, candidate))
    return candidate;
  fail(AppError::validation("lead source is unavailable"));
}

ValidatedContact validate_contact(Connection& c, const std::optional<std::string>& existing_id,
                                  const ContactInput& in, int64_t today) {
  ValidatedContact v;
  v.first_name = bounded_required_or_empty(in.first_name, 80, "first name");
  v.last_name = bounded_required_or_empty(in.last_name, 80, "last name");
  // Both names are checked after trimming, so a name of spaces alone counts as missing.
  if (v.first_name.empty() || v.last_name.empty())
    fail(AppError::validation("first name and last name are required"));
  std::string composed = v.first_name + " " + v.last_name;
  std::string given = bounded_required_or_empty(in.display_name, 160, "display name");
  v.display_name = in.display_name_custom && !given.empty() ? given : composed;
  v.display_name_custom = in.display_name_custom;

  v.company = bounded_optional(in.company, 120, "company");
  v.job_title = bounded_optional(in.job_title, 120, "job title");
  v.email = bounded_optional(in.email, 254, "email");
  if (v.email && !is_valid_email(*v.email)) fail(AppError::validation("email is invalid"));

  if (!in.phone || trim_unicode(*in.phone).empty()) fail(AppError::validation("phone is required"));
  // unwrap_or_fail throws the normalizer's own error. raw_phone gets the normalized form too, so
  // the input's formatting is not kept.
  v.normalized_phone = unwrap_or_fail(normalize_phone(trim_unicode(*in.phone)));
  v.raw_phone = v.normalized_phone;
  v.country_calling_code = infer_country_calling_code(v.normalized_phone);

  v.source_id = validate_source(c, in.source_id, existing_id);

  v.address = bounded_optional(in.address, 500, "address");
  v.postal_code = bounded_optional(in.postal_code, 32, "postcode");
  v.country_name = bounded_optional(in.country_name, 120, "country");
  v.country_iso_code = bounded_optional(in.country_code, 2, "country code");
  if (v.country_iso_code) v.country_iso_code = ascii_upper(*v.country_iso_code);
  // The name and the code must be both present or both absent. A code is bounded to 2 characters,
  // then uppercased, then checked.
  if (v.country_name.has_value() != v.country_iso_code.has_value() ||
      (v.country_iso_code && is_not_two_letter_code(*v.country_iso_code)))
    fail(AppError::validation("country requires a full name and two-letter code"));

  v.preferred_language = bounded_optional(in.preferred_language, 120, "language");
  v.language_code = bounded_optional(in.language_code, 2, "language code");
  if (v.language_code) v.language_code = ascii_lower(*v.language_code);
  if (v.preferred_language.has_value() != v.language_code.has_value() ||
      (v.language_code && is_not_two_letter_code(*v.language_code)))
    fail(AppError::validation("language requires a full name and two-letter code"));

  // At most 10 characters before parsing. The parsed day is compared with today, so a birthday
  // dated today passes.
  v.birthday = bounded_optional(in.birthday, 10, "birthday");
  if (v.birthday) {
    auto day = parse_calendar_date(*v.birthday);
    if (!day) fail(AppError::validation("birthday must use YYYY-MM-DD"));
    if (*day > today) fail(AppError::validation("birthday cannot be in the future"));
  }

  v.customer_type = bounded_optional(in.customer_type, 80, "customer type");
  if (in.lifetime_value_minor < 0) fail(AppError::validation("lifetime value cannot be negative"));
  v.lifetime_value_minor = in.lifetime_value_minor;

  // For example " eur " becomes "EUR". Blank input has length 0 and fails the size check.
  v.currency_code = ascii_upper(trim_unicode(in.currency_code));
  bool three_letters = v.currency_code.size() == 3;
  for (char ch : v.currency_code) three_letters = three_letters && ch >= 'A' && ch <= 'Z';
  if (!three_letters) fail(AppError::validation("currency must be an ISO code"));

  v.tax_number = bounded_optional(in.tax_number, 80, "tax number");
  v.notes = bounded_optional(in.notes, 10000, "notes");

  if (in.consent_state != "opted_in" && in.consent_state != "opted_out" && in.consent_state != "unknown")
    fail(AppError::validation("invalid consent state"));
  v.consent_state = in.consent_state;

  // Throws on an invalid value; the list itself is copied unchanged.
  validate_custom_values(c, in.custom_fields);
  v.custom_fields = in.custom_fields;
  v.allow_duplicate = in.allow_duplicate;
  return v;
}

// Any contact's phone identifier with the same normalized value counts, regardless of workspace or
// deletion. When excluded is null, ?2 IS NULL matches every row, so no contact is skipped.
void ensure_phone_available(Connection& c, const std::string& phone, const std::optional<std::string>& excluded) {
  bool taken = c.scalar(
      "SELECT EXISTS(SELECT 1 FROM contact_identifiers WHERE identifier_type = 'phone' AND normalized_value = ?1 "
      "AND (?2 IS NULL OR contact_id <> ?2))",
      phone, excluded);
  if (taken) fail(AppError::conflict("another contact already uses this phone"));
}

// With no e-mail there is nothing to check. Otherwise both sides are trimmed and lowercased, and
// only non-deleted contacts of the local workspace are compared.
void ensure_email_available(Connection& c, const std::optional<std::string>& email,
                            const std::optional<std::string>& excluded) {
  if (!email) return;
  bool taken = c.scalar(
      "SELECT EXISTS(SELECT 1 FROM contacts WHERE workspace_id = 'local' AND lower(trim(email)) = lower(trim(?1)) "
      "AND deleted_at IS NULL AND (?2 IS NULL OR id <> ?2))",
      *email, excluded);
  if (taken) fail(AppError::conflict("another contact already uses this email"));
}

// Finds deleted contacts too, because deleted_at is not filtered.
void ensure_contact_exists(Connection& c, const std::string& id) {
  if (!c.scalar("SELECT EXISTS(SELECT 1 FROM contacts WHERE id = ?1 AND workspace_id = 'local')", id))
    fail(AppError::not_found());
}

}  // namespace contacts
