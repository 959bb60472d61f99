// Writing contacts and the import template to CSV or tab-separated files.
#include <limits>

#include "application/contacts/contact_service.h"
#include "application/contacts/delimited_writer.h"
#include "application/contacts/text_rules.h"
#include "application/core/app_owned_paths.h"
#include "common/atomic_file.h"

namespace contacts {

namespace {

// This is the column order of every exported row and of the template header. write_contact_row and
// the template's sample row list their cells in this same order, so a new column must be added to
// all three.
constexpr const char* kColumns[] = {
    "first_name",   "last_name",      "display_name",      "display_name_custom", "email",
    "phone",        "address",        "postcode",          "country_name",        "country_code",
    "company",      "job_title",      "birthday",          "language_name",       "language_code",
    "currency_code", "tax_number",    "lead_source",       "consent_state",       "notes",
    "contact_type", "telegram_username", "telegram_user_id", "payment_terms_days", "is_incomplete",
    "lifecycle_state"};
// Only the column array is checked at compile time. The row cell list and the sample row must be
// kept at 26 by hand.
static_assert(std::size(kColumns) == 26);

// Custom columns follow the built-in ones in the order of defs, as "custom:<field_key>". For
// example, two definitions "vip" and "region" give 28 header cells. Each row must append its
// custom cells in this same order.
std::vector<std::string> header_row(const std::vector<CustomFieldDefinitionDto>& defs) {
  std::vector<std::string> cells(std::begin(kColumns), std::end(kColumns));
  for (const auto& d : defs) cells.push_back("custom:" + d.field_key);
  return cells;
}

// An absent optional value and an empty string both export as an empty cell.
std::string text_or_empty(const std::optional<std::string>& v) { return v.value_or(""); }
std::string flag(bool b) { return b ? "true" : "false"; }

// Uses the first stored value for the definition. Null gives an empty cell and a string is used as
// is. An array joins its string elements with " | ", so ["a", 3, "b"] becomes "a | b". Any other
// value is written as JSON text, so 42 becomes "42". A contact with no value for the definition
// gets an empty cell.
std::string custom_cell(const ContactDto& c, const CustomFieldDefinitionDto& def) {
  for (const auto& v : c.custom_fields) {
    if (v.field_definition_id != def.id) continue;
    if (v.value.is_null()) return "";
    if (v.value.is_string()) return v.value.get<std::string>();
    if (v.value.is_array()) {
      std::string out;
      bool first = true;
      for (const auto& el : v.value) {
        // Non-string elements are skipped. first stays true until a string is written, so no
        // separator leads the cell.
        if (!el.is_string()) continue;
        if (!first) out += " | ";
        out += el.get<std::string>();
        first = false;
      }
      return out;
    }
    return v.value.dump();
  }
  return "";
}

// An absent payment_terms_days becomes an empty cell, not "0".
Result<void> write_contact_row(DelimitedWriter& w, const ContactDto& c, const std::vector<CustomFieldDefinitionDto>& defs) {
  std::vector<std::string> cells = {
      c.first_name,
      c.last_name,
      c.display_name,
      flag(c.display_name_custom),
      text_or_empty(c.email),
      text_or_empty(c.phone),
      text_or_empty(c.address),
      text_or_empty(c.postal_code),
      text_or_empty(c.country_name),
      text_or_empty(c.country_code),
      text_or_empty(c.company),
      text_or_empty(c.job_title),
      text_or_empty(c.birthday),
      text_or_empty(c.preferred_language),
      text_or_empty(c.language_code),
      c.currency_code,
      text_or_empty(c.tax_number),
      text_or_empty(c.source_name),
      c.consent_state,
      text_or_empty(c.notes),
      text_or_empty(c.customer_type),
      text_or_empty(c.telegram_username),
      text_or_empty(c.telegram_user_id),
      c.payment_terms_days ? std::to_string(*c.payment_terms_days) : "",
      flag(c.is_incomplete),
      c.lifecycle_state,
  };
  for (const auto& d : defs) cells.push_back(custom_cell(c, d));
  return w.write_row(cells);
}

// The match is exact and case-sensitive: "csv" gives a comma and "txt" gives a tab. Anything else
// returns the caller's validation message.
Result<char> delimiter_for(const std::string& format, const char* message) {
  if (format == "csv") return ',';
  if (format == "txt") return '\t';
  return AppError::validation(message);
}

// Only the last path component is reported. If that name is empty or not valid UTF-8, the fallback
// is used.
std::string file_name_of(const std::filesystem::path& path, const char* fallback) {
  std::string name = path.filename().string();
  if (name.empty() || !is_valid_utf8(name)) return fallback;
  return name;
}

}  // namespace

Result<ContactExportResult> ContactService::export_contacts_to_path(const ExportContactsInput& in,
                                                                    const std::filesystem::path& path) {
  char delimiter = PV_TRY(delimiter_for(in.format, "contact export format must be csv or txt"));
  // This cap counts the raw ids, duplicates included. validate_bulk_ids below removes the
  // duplicates.
  if (in.contact_ids.size() > 500) return AppError::validation("selected contact export is limited to 500 records");
  PV_TRY_VOID(refuse_app_owned_path(
      state_.paths, path, AppError::validation("the selected export destination is not a writable local path")));
  // All checks and the definitions lookup run before any file is opened.
  std::vector<CustomFieldDefinitionDto> defs = PV_TRY(list_custom_field_definitions(false));

  // A failure half-way (an unknown id, a full disk) leaves a file already at
  // the path as it was.
  AtomicFile out(path, partial_beside(path), state_.paths.unfinished_writes_dir());
  DelimitedWriter w;
  PV_TRY_VOID(w.open(out.temp_path(), delimiter));
  PV_TRY_VOID(w.write_row(header_row(defs)));
  uint64_t rows = 0;
  // Selected ids are fetched one at a time. If any id fails, the whole export stops and the
  // destination stays unchanged.
  if (!in.contact_ids.empty()) {
    std::vector<std::string> ids = PV_TRY(validate_bulk_ids(in.contact_ids));
    for (const auto& id : ids) {
      ContactDto c = PV_TRY(get_contact(id));
      PV_TRY_VOID(write_contact_row(w, c, defs));
      ++rows;
    }
  } else {
    // The caller's filters are kept, but paging restarts at page 1 with 100 rows per page. With
    // total 250, pages 1 to 3 give 100, 100 and 50 rows, and the loop stops once rows reaches 250.
    ContactQuery q = in.query;
    q.page = 1;
    q.page_size = 100;
    for (;;) {
      ContactPage page = PV_TRY(list_contacts(q));
      if (page.data.empty()) break;
      for (const auto& c : page.data) {
        PV_TRY_VOID(write_contact_row(w, c, defs));
        ++rows;
      }
      if (static_cast<int64_t>(rows) >= page.total) break;
      // The page number is held at the uint32_t maximum so it never wraps to 0.
      if (q.page < std::numeric_limits<uint32_t>::max()) ++q.page;
    }
  }
  // The writer is closed before commit so that every row is in the temporary file before it
  // replaces the destination.
  PV_TRY_VOID(w.close());
  PV_TRY_VOID(out.commit());
  return ContactExportResult{file_name_of(path, "contacts.csv"), rows, false};
}

Result<ContactExportResult> ContactService::write_import_template_to_path(const std::filesystem::path& path,
                                                                          const std::string& format) {
  char delimiter = PV_TRY(delimiter_for(format, "contact template format must be csv or txt"));
  PV_TRY_VOID(refuse_app_owned_path(state_.paths, path,
                                    AppError::validation("the selected template destination is not writable")));
  std::vector<CustomFieldDefinitionDto> defs = PV_TRY(list_custom_field_definitions(false));
  std::vector<std::string> sample = {
      "Sample", "Contact", "Sample Contact", "false", "sample.contact@example.com", "+60123456789",
      "12 Example Street", "50000", "Malaysia", "MY", "Example Sdn Bhd", "Marketing Manager", "1990-01-15",
      "English", "en", "MYR", "TAX-001", "Manual entry", "unknown",
      "UTF-8 text; phone is required when importing", "customer", "", "", "30", "false", "active"};
  // One empty cell is padded per custom definition so the sample row is as wide as the header.
  sample.resize(sample.size() + defs.size());
  AtomicFile out(path, partial_beside(path), state_.paths.unfinished_writes_dir());
  DelimitedWriter w;
  PV_TRY_VOID(w.open(out.temp_path(), delimiter));
  PV_TRY_VOID(w.write_row(header_row(defs)));
  PV_TRY_VOID(w.write_row(sample));
  PV_TRY_VOID(w.close());
  PV_TRY_VOID(out.commit());
  return ContactExportResult{file_name_of(path, "parlivo-contact-import-template.csv"), 1, false};
}

}  // namespace contacts
