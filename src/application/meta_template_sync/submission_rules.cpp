/*
 * Checks a template against the local rules before it is sent to Meta, in this order: name,
 * language, body length, variables at the start or end of the body, category, and a bodyParameters
 * entry for every body variable. The first check that fails returns its error.
 */
#include "application/meta_template_sync/submission_rules.h"

#include <algorithm>
#include <set>

#include "application/meta_template_sync/placeholders.h"
#include "application/templates/meta_template_support.h"
#include "common/unicode_text.h"
#include "domain/meta_templates/template_rules.h"

namespace meta_template_sync {

Result<void> validate_submission(const SubmissionFields& t) {
  if (!meta_templates::is_valid_meta_template_name(t.name))
    return AppError::validation("template name must use lowercase letters, numbers, and underscores");
  // An absent language defaults to en_US; a given one is trimmed before it is checked.
  std::string_view language = t.language ? trim_unicode_view(*t.language) : std::string_view("en_US");
  if (!meta_templates::is_supported_meta_template_language(language))
    return AppError::validation("invalid Meta template language code");
  if (is_blank(t.body) || count_chars(t.body) > 4096)
    return AppError::validation("Meta template body must contain 1 to 4096 characters");
  // The start and end check runs on the trimmed body, so "  {{1}} hi" is refused.
  std::string_view trimmed = trim_unicode_view(t.body);
  if (starts_with_placeholder(trimmed) || ends_with_placeholder(trimmed))
    return AppError::validation("Meta does not allow a variable at the start or end of the template body");
  PV_TRY(meta_templates::normalize_category(t.category));
  if (!t.config || t.config->is_null()) return AppError::validation("Meta template configuration is required");
  auto names = PV_TRY(extract_variables(t.body));
  // Only keys are collected, from object entries whose key is a string. Values are not checked
  // here, and extra keys are allowed.
  auto params = t.config->is_object() ? t.config->find("bodyParameters") : t.config->end();
  if (!t.config->is_object() || params == t.config->end() || !params->is_array())
    return AppError::validation("Meta template mappings are invalid");
  std::set<std::string> keys;
  for (const auto& e : *params) {
    if (!e.is_object()) continue;
    auto k = e.find("key");
    if (k != e.end() && k->is_string()) keys.insert(k->get<std::string>());
  }
  for (const auto& n : names)
    if (!keys.count(n)) return AppError::validation("every Meta template variable requires a sample and CRM mapping");
  return {};
}

Result<void> validate_meta_numeric_id(std::string_view app_id) {
  if (!meta_templates::is_meta_id(app_id)) return AppError::validation("the Meta app ID must contain 5 to 32 digits");
  return {};
}

}  // namespace meta_template_sync
