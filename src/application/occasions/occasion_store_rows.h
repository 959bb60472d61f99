#pragma once
#include <string>
#include <vector>

#include "application/occasions/occasion_types.h"
#include "infrastructure/database/sqlite.h"

// Row readers shared by the occasion operations; they run on a connection the
// caller holds and throw (DbError, AppFailure) like every database step.
namespace occasions {

// The rule select with its account and default template, ready for a WHERE.
extern const char* const kRuleSelect;
OccasionDto rule_from_row(const Statement& st);
// The rule by id (archived included); "NOT_FOUND" when there is none.
OccasionDto read_rule(Connection& c, const std::string& id);
SaveOccasionInput input_from_rule(const OccasionDto& d);
// The template family of an account's default template; "CONFLICT" when the
// default is not an approved template of the account.
std::vector<TemplateRecord> read_templates(Connection& c, const std::string& account_id,
                                           const std::string& default_template_id);
// A list as compact JSON text.
std::string list_json(const std::vector<std::string>& items);

}  // namespace occasions
