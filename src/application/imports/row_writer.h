#pragma once
#include <optional>
#include <string>

#include "application/imports/deferred_search.h"
#include "application/imports/normalized_row.h"
#include "application/imports/statement_cache.h"
#include "infrastructure/database/sqlite.h"

namespace imports {

// Writes one import row into the contact book inside the caller's savepoint:
// lead source, the contact (created, or the matched one updated), primary
// phone, completeness, tags, custom values, note and audit event. Returns the
// contact's id; any failure is thrown and undone by the caller's savepoint.
// The full-text index rows of what it wrote are left to `search`.
std::string write_import_row(StatementCache& c, DeferredSearchIndex& search, const NormalizedImportRow& row,
                             const std::string& row_status,
                             const std::optional<std::string>& existing_contact_id, const std::string& session_id,
                             int64_t now);

// The stored JSON of one custom value of the given type, or a Validation error.
Result<std::string> convert_custom_value(const std::string& key, const std::string& field_type,
                                         const std::vector<std::string>& options, const std::string& value);

}  // namespace imports
