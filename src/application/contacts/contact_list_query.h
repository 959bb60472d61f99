#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "application/contacts/contact_types.h"
#include "common/result.h"

// Pure pieces of the contact list: checking a query and turning it into SQL.
namespace contacts {

// The FTS5 query of a search text: every run of letters and digits of the
// words becomes a quoted prefix term, at most kMaxSearchTerms of them, joined
// with AND; the empty phrase "" (which matches nothing) when none remain.
inline constexpr size_t kMaxSearchTerms = 8;
std::string fts_query_for(std::string_view search);

// The LIKE pattern of a search's digits against normalised phone numbers:
// "%<digits>%" when the search has at least kMinPhoneSearchDigits ASCII digits
// and no letter, else a pattern no phone number matches.
inline constexpr size_t kMinPhoneSearchDigits = 3;
std::string phone_digit_pattern(std::string_view search);
// The LIKE pattern of the whole search against the raw identifier values:
// "%<search, escaped>%", except for a search of one or two digits alone,
// which gets the pattern no value matches.
std::string raw_identifier_pattern(std::string_view search);
// A LIKE pattern no stored identifier matches, with runs long enough for the
// trigram index to answer it at once.
inline constexpr const char* kNoIdentifierMatch = "__no_phone_match__%";

// The clause of the variable filter for a field name, and the custom field
// definition id ("" unless the field is "custom:<id>").
Result<std::pair<std::string, std::string>> contact_filter_clause(std::string_view field);

// The FTS5 query over the trigram index of identifier values that finds every
// row a LIKE pattern (with ESCAPE '\\') can match in `column`: each run of three
// or more literal characters between the wildcards becomes a phrase the value
// must contain. Empty when the pattern has no such run (the index cannot help).
std::string trigram_query_for_like(std::string_view pattern, std::string_view column);

enum class ListView { All, Active, Archived, Deleted };
enum class ListSort { UpdatedDesc, CreatedDesc, NameAsc, NameDesc };

// Everything list_contacts needs to run its queries.
struct ListPlan {
  std::string order;  // the ORDER BY clause
  ListView view = ListView::Active;
  ListSort sort = ListSort::UpdatedDesc;
  std::string lifecycle_clause;
  // The exact filters and the variable filter, each as " AND ..." (empty when not given).
  std::string filter_clause;
  bool variable_filter = false;
  // ?13: the trigram query that narrows the identifier patterns ?6 and ?7, or
  // empty when one of them is too short for the index.
  std::string identifier_fragments;
  // ?1..?10 as text except ?4 (integer); ?11 and ?12 are the size and offset.
  std::string consent, calling_code, source_id;
  int64_t search_present = 0;
  std::string fts, digit_pattern, raw_pattern;
  std::string filter_value, filter_pattern, definition_id;
  // ?15: the tag whose members are left out, or empty.
  std::string without_tag_id;
  // ?16: the tags a contact must carry one of, as a JSON array, or empty.
  std::string tag_ids_json;
  // ?17: the consent states a contact must be in one of, as a JSON array, or empty.
  std::string consent_states_json;
  uint32_t page = 1, page_size = 1;
  int64_t offset = 0;
};

// The most tags one list query may name.
inline constexpr size_t kMaxTagFilterIds = 100;
// The consent states there are, so the most one list query may name.
inline constexpr size_t kMaxConsentFilterStates = 3;

// Checks the query in the fixed order and builds the plan, or a Validation error.
Result<ListPlan> plan_contact_list(const ContactQuery& q);

// The rowids of the contacts the search finds, as one statement with one column:
// the full-text hits by rowid, then the owners of identifiers matching ?6 or ?7
// (parameters ?5..?7, ?13). A contact found both ways appears twice. With
// `live_only` the owners are limited to the live contacts of the local workspace
// (the full-text index holds exactly those).
std::string search_hits_sql(const ListPlan& p, bool live_only);

// A list call reads the search hits once and hands them to its count and page
// queries as ?14, a JSON array of distinct contact rowids.
std::string hits_json(const std::vector<int64_t>& sorted_distinct_rowids);

// The list condition, the search written as membership in the hits of ?14. With
// `probe` the search is a membership test on each row reached (for walking an
// index in sort order); without it the hits may drive the query.
std::string list_condition(const ListPlan& p, bool probe);

// FROM ... WHERE for a page read from the hits of ?14 themselves (few hits):
// each hit's contact row is read once and the matches are sorted.
std::string from_search_hits(const ListPlan& p);

// The rowid and id of each contact of the view in the plan's sort order, read
// from `index` (see order_index), at most ?1 of them.
std::string index_walk_sql(const ListPlan& p, const char* index);

// The index that holds the view's contacts in the plan's sort order, or null
// when none does (views other than the active one).
const char* order_index(const ListPlan& p);

}  // namespace contacts
