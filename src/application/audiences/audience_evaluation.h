#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "application/audiences/source_resolution.h"
#include "application/audiences/variant_plan.h"

// Judges every candidate of a campaign draft: included (with its variant and
// filled message) or excluded with one reason. Pure: no database, no clock.
namespace campaigns {

// Why a candidate is left out, in the order the tests run.
enum class ExclusionWord { Invalid, Duplicate, Suppressed, OptedOut, UnknownConsent, VariantUnassigned, MissingValue };
const char* exclusion_word(ExclusionWord w);

struct Rendered {
  std::string text;
  bool missing = false;  // a placeholder had no value, or an empty one
};
// Fills every "{{name}}" of the template (the name trimmed) from the variables.
Rendered render(std::string_view tmpl, const RecipientVariables& variables);

// A text split once into its literal pieces and placeholders, for filling it
// for many recipients; fill() gives exactly what render() gives.
class CompiledTemplate {
 public:
  explicit CompiledTemplate(std::string text);
  Rendered fill(const RecipientVariables& variables) const;
  const std::string& text() const { return text_; }

 private:
  static constexpr size_t kInlineValues = 16;
  // The literal text before a placeholder, and the placeholder's trimmed
  // name, as places in text_.
  struct Piece {
    size_t literal_at, literal_len, key_at, key_len;
  };
  std::string text_;
  std::vector<Piece> pieces_;
  size_t tail_at_ = 0;    // the literal text after the last placeholder
  bool general_ = false;  // placeholders may overlap: fill() uses render()
};

// What evaluation reads of a draft, taken once before the pass over the
// candidates.
struct AudienceMessage {
  std::string message_body;
  std::string delivery_mode;           // "session_text" or "meta_template"
  std::string unknown_consent_policy;  // "exclude", "warn" or "block"
  std::string missing_value_behavior;  // "empty" or "block"
  // The template's body mappings {key, value}, in list order.
  std::vector<std::pair<std::string, std::string>> body_parameters;
  // The other template texts whose rendering must not miss a value: the
  // header parameter's value, the four location texts, the runtime buttons'
  // values (a blank voice-call value left out) and the flow buttons' action
  // data, in that order.
  std::vector<std::string> checked_texts;
};

struct EvaluatedRecipient {
  ResolvedRecipient recipient;
  std::string destination_normalized;
  std::string rendered_body;
  std::optional<std::string> variant_id;
  std::optional<std::string> variant_name;
  std::optional<ExclusionWord> exclusion_reason;
};

// The 0-99 bucket of a cleaned destination (64-bit FNV-1a modulo 100).
unsigned destination_bucket(std::string_view destination_normalized);

std::vector<EvaluatedRecipient> evaluate(std::vector<ResolvedRecipient> candidates, const AudienceMessage& message,
                                         const VariantPlan& plan);

}  // namespace campaigns
