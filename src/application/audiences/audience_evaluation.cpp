#include "application/audiences/audience_evaluation.h"

#include <unordered_set>

#include "application/audiences/destination.h"
#include "common/text_rules.h"

namespace campaigns {

const char* exclusion_word(ExclusionWord w) {
  switch (w) {
    case ExclusionWord::Invalid: return "invalid";
    case ExclusionWord::Duplicate: return "duplicate";
    case ExclusionWord::Suppressed: return "suppressed";
    case ExclusionWord::OptedOut: return "opted_out";
    case ExclusionWord::UnknownConsent: return "unknown_consent";
    case ExclusionWord::VariantUnassigned: return "variant_unassigned";
    case ExclusionWord::MissingValue: return "missing_value";
  }
  return "invalid";
}

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool valid_destination(std::string_view d) {
  if (d.size() < 8 || d[0] != '+') return false;
  for (size_t i = 1; i < d.size(); ++i)
    if (d[i] < '0' || d[i] > '9') return false;
  return true;
}

bool blank(std::string_view s) { return text::trim_unicode(s).empty(); }

Rendered render_message(std::string_view text, const RecipientVariables& vars, const AudienceMessage& m) {
  if (m.delivery_mode != "meta_template" || m.body_parameters.empty()) return render(text, vars);
  Rendered out{std::string(text), false};
  for (const auto& [key, value] : m.body_parameters) {
    Rendered v = render(value, vars);
    if (v.missing || blank(v.text)) out.missing = true;
    replace_all(out.text, "{{" + key + "}}", v.text);
  }
  for (const auto& t : m.checked_texts) {
    Rendered v = render(t, vars);
    if (v.missing || blank(v.text)) out.missing = true;
  }
  return out;
}

}  // namespace

Rendered render(std::string_view tmpl, const RecipientVariables& variables) {
  Rendered out{std::string(tmpl), false};
  size_t pos = 0;
  while ((pos = tmpl.find("{{", pos)) != std::string_view::npos) {
    size_t close = tmpl.find("}}", pos + 2);
    if (close == std::string_view::npos) {
      pos += 2;
      continue;
    }
    std::string_view inner = tmpl.substr(pos + 2, close - pos - 2);
    std::string key(text::trim_unicode(inner));
    auto it = variables.find(key);
    std::string_view value;
    if (it == variables.end() || it->second.empty()) out.missing = true;
    if (it != variables.end()) value = it->second;
    replace_all(out.text, tmpl.substr(pos, close + 2 - pos), value);
    pos += 2;
  }
  return out;
}

unsigned destination_bucket(std::string_view d) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char ch : d) {
    h ^= ch;
    h *= 0x100000001b3ULL;
  }
  return static_cast<unsigned>(h % 100);
}

std::vector<EvaluatedRecipient> evaluate(std::vector<ResolvedRecipient> candidates, const AudienceMessage& message,
                                         const VariantPlan& plan) {
  std::vector<EvaluatedRecipient> out;
  out.reserve(candidates.size());
  std::unordered_set<std::string> seen;
  seen.reserve(candidates.size());
  const bool warn = message.unknown_consent_policy == "warn";
  const bool block_missing = message.missing_value_behavior == "block";
  for (auto& cand : candidates) {
    EvaluatedRecipient e;
    e.destination_normalized = normalize_campaign_destination(cand.destination);
    if (!valid_destination(e.destination_normalized)) {
      e.exclusion_reason = ExclusionWord::Invalid;
    } else if (!seen.insert(e.destination_normalized).second) {
      e.exclusion_reason = ExclusionWord::Duplicate;
    } else if (cand.suppressed) {
      e.exclusion_reason = ExclusionWord::Suppressed;
    } else if (cand.consent == ConsentWord::OptedOut) {
      e.exclusion_reason = ExclusionWord::OptedOut;
    } else if (cand.consent == ConsentWord::Unknown && !warn) {
      e.exclusion_reason = ExclusionWord::UnknownConsent;
    }
    const std::string* text = &message.message_body;
    bool unassigned = false;
    if (!e.exclusion_reason && plan.weighted) {
      unsigned bucket = destination_bucket(e.destination_normalized);
      unsigned sum = 0;
      unassigned = true;
      for (size_t k = 0; k < plan.variants.size() && k < plan.allocations.size(); ++k) {
        sum += plan.allocations[k];
        if (sum > bucket) {
          e.variant_id = plan.variants[k].id;
          e.variant_name = plan.variants[k].name;
          text = &plan.variants[k].body;
          unassigned = false;
          break;
        }
      }
    }
    Rendered r = render_message(*text, cand.variables, message);
    e.rendered_body = std::move(r.text);
    if (!e.exclusion_reason) {
      if (unassigned) e.exclusion_reason = ExclusionWord::VariantUnassigned;
      else if (r.missing && block_missing) e.exclusion_reason = ExclusionWord::MissingValue;
    }
    e.recipient = std::move(cand);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace campaigns
