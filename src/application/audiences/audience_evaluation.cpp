#include "application/audiences/audience_evaluation.h"

#include <functional>
#include <vector>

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

// The general road for template drafts with body mappings; plain texts go
// through their compiled form.
Rendered render_template_message(std::string_view text, const RecipientVariables& vars, const AudienceMessage& m) {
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

// The cleaned destinations already seen in one evaluation: open addressing
// over views of texts that the caller keeps in place for the whole pass.
class SeenDestinations {
 public:
  explicit SeenDestinations(size_t expected) {
    size_t n = 16;
    while (n < expected * 2) n *= 2;
    slots_.resize(n);
  }
  // False when the text was already there.
  bool insert(std::string_view d) {
    const size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(d) & mask;; i = (i + 1) & mask) {
      if (!slots_[i].data()) {
        slots_[i] = d;
        return true;
      }
      if (slots_[i] == d) return false;
    }
  }

 private:
  std::vector<std::string_view> slots_;  // a null data() marks a free slot
};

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
    auto found = variables.get(text::trim_unicode(inner));
    if (!found || found->empty()) out.missing = true;
    replace_all(out.text, tmpl.substr(pos, close + 2 - pos), found.value_or(std::string_view()));
    pos += 2;
  }
  return out;
}

CompiledTemplate::CompiledTemplate(std::string text) : text_(std::move(text)) {
  std::string_view tmpl(text_);
  size_t pos = 0;
  size_t literal_at = 0;
  while ((pos = tmpl.find("{{", pos)) != std::string_view::npos) {
    size_t close = tmpl.find("}}", pos + 2);
    if (close == std::string_view::npos) break;  // no later "{{" has a closing either
    std::string_view inner = tmpl.substr(pos + 2, close - pos - 2);
    // A brace inside a placeholder lets placeholders overlap or nest; such a
    // text is filled by the general renderer.
    if (inner.find_first_of("{}") != std::string_view::npos) {
      general_ = true;
      pieces_.clear();
      return;
    }
    std::string_view key = text::trim_unicode(inner);
    const size_t key_at = key.empty() ? pos + 2 : static_cast<size_t>(key.data() - tmpl.data());
    pieces_.push_back(Piece{literal_at, pos - literal_at, key_at, key.size()});
    literal_at = close + 2;
    pos = close + 2;
  }
  tail_at_ = literal_at;
}

Rendered CompiledTemplate::fill(const RecipientVariables& variables) const {
  if (general_) return render(text_, variables);
  // Replacing placeholders one after another in the growing text (the
  // general renderer) and writing the text once, left to right, agree
  // unless a value brings in a brace that could join the text around it
  // into another placeholder: such a recipient takes the general road.
  std::optional<std::string_view> values[kInlineValues];
  std::vector<std::optional<std::string_view>> more;
  auto* value = values;
  if (pieces_.size() > kInlineValues) {
    more.resize(pieces_.size());
    value = more.data();
  }
  std::string_view tmpl(text_);
  size_t size = tmpl.size();
  for (size_t i = 0; i < pieces_.size(); ++i) {
    value[i] = variables.get(tmpl.substr(pieces_[i].key_at, pieces_[i].key_len));
    if (value[i]) {
      if (value[i]->find_first_of("{}") != std::string_view::npos) return render(text_, variables);
      size += value[i]->size();
    }
  }
  Rendered out;
  out.text.reserve(size);
  for (size_t i = 0; i < pieces_.size(); ++i) {
    out.text.append(tmpl.substr(pieces_[i].literal_at, pieces_[i].literal_len));
    if (!value[i] || value[i]->empty()) out.missing = true;
    if (value[i]) out.text.append(*value[i]);
  }
  out.text.append(tmpl.substr(tail_at_));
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
  // Reserved once: the set of seen destinations points into these rows.
  out.reserve(candidates.size());
  SeenDestinations seen(candidates.size());
  const bool warn = message.unknown_consent_policy == "warn";
  const bool block_missing = message.missing_value_behavior == "block";
  const bool template_path = message.delivery_mode == "meta_template" && !message.body_parameters.empty();
  // Each text is split into its placeholders once, not once per recipient.
  const CompiledTemplate body(message.message_body);
  std::vector<CompiledTemplate> variant_bodies;
  variant_bodies.reserve(plan.variants.size());
  for (const auto& v : plan.variants) variant_bodies.emplace_back(v.body);
  for (auto& cand : candidates) {
    EvaluatedRecipient& e = out.emplace_back();
    e.recipient = std::move(cand);
    e.destination_normalized = normalize_campaign_destination(e.recipient.destination);
    if (!valid_destination(e.destination_normalized)) {
      e.exclusion_reason = ExclusionWord::Invalid;
    } else if (!seen.insert(e.destination_normalized)) {
      e.exclusion_reason = ExclusionWord::Duplicate;
    } else if (e.recipient.suppressed) {
      e.exclusion_reason = ExclusionWord::Suppressed;
    } else if (e.recipient.consent == ConsentWord::OptedOut) {
      e.exclusion_reason = ExclusionWord::OptedOut;
    } else if (e.recipient.consent == ConsentWord::Unknown && !warn) {
      e.exclusion_reason = ExclusionWord::UnknownConsent;
    }
    const CompiledTemplate* text = &body;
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
          text = &variant_bodies[k];
          unassigned = false;
          break;
        }
      }
    }
    Rendered r = template_path ? render_template_message(text->text(), e.recipient.variables, message)
                               : text->fill(e.recipient.variables);
    e.rendered_body = std::move(r.text);
    if (!e.exclusion_reason) {
      if (unassigned) e.exclusion_reason = ExclusionWord::VariantUnassigned;
      else if (r.missing && block_missing) e.exclusion_reason = ExclusionWord::MissingValue;
    }
  }
  return out;
}

}  // namespace campaigns
