#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace meta_template_sync {

// What the submission rules read of a template record.
struct SubmissionFields {
  std::string_view name;
  std::optional<std::string_view> language;  // none: "en_US"
  std::string_view body;
  std::string_view category;
  const nlohmann::json* config = nullptr;  // none or null: no configuration
};

// The local rules a template must pass before it goes to Meta, in order;
// the first failure is returned. No side effects.
Result<void> validate_submission(const SubmissionFields& t);

// A Meta app id: 5 to 32 ASCII digits, examined as passed.
Result<void> validate_meta_numeric_id(std::string_view app_id);

}  // namespace meta_template_sync
