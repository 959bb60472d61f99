#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "application/contacts/contact_types.h"
#include "common/result.h"

// Pure pieces of the contact list: checking a query and turning it into SQL.
namespace contacts {

// The FTS5 query of a search text: every run of letters and digits of the
// words becomes a quoted prefix term, at most kMaxSearchTerms of them, joined
// with AND; the empty phrase "" (which matches nothing) when none remain.
inline constexpr size_t kMaxSearchTerms = 8;
std::string fts_query_for(std::string_view search);

// The clause of the variable filter for a field name, and the custom field
// definition id ("" unless the field is "custom:<id>").
Result<std::pair<std::string, std::string>> contact_filter_clause(std::string_view field);

// (page - 1) * size in 32-bit unsigned arithmetic, saturating at 4294967295.
uint32_t page_offset(uint32_t page, uint32_t size);

// Everything list_contacts needs to run its two queries.
struct ListPlan {
  std::string where;  // W, without the leading WHERE
  std::string order;  // the ORDER BY clause
  // ?1..?10 as text except ?4 (integer).
  std::string consent, calling_code, source_id;
  int64_t search_present = 0;
  std::string fts, digit_pattern, raw_pattern;
  std::string filter_value, filter_pattern, definition_id;
  uint32_t page = 1, page_size = 1, offset = 0;
};

// Checks the query in the fixed order and builds the plan, or a Validation error.
Result<ListPlan> plan_contact_list(const ContactQuery& q);

}  // namespace contacts
