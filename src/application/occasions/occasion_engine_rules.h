#pragma once
#include <string>
#include <vector>

#include "application/occasions/occasion_types.h"

// Pure rules of the run engine.
namespace occasions {

// The template a contact receives: with language matching on, the first of
// the family (default first) whose language equals the contact's, or shares
// its primary part ("ms" and "ms_MY"), with "-" read as "_" and case ignored;
// otherwise, or when none matches, the fallback (the default template).
const TemplateRecord& choose_template(const std::vector<TemplateRecord>& family, const TemplateRecord& fallback,
                                      bool match_preferred_language, const std::string& contact_language);

// The campaign link's record of a group: {"contactIds":[...],"templateId":...}.
std::string draft_json(const std::vector<std::string>& contact_ids, const std::string& template_id);

}  // namespace occasions
