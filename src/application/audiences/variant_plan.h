#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/campaigns/campaign_records.h"
#include "common/result.h"
#include "common/strict_json.h"
#include "infrastructure/database/sqlite.h"

// A/B variants of a plain-text campaign: the draft's variants validated into a
// plan, and the plan's rows in `campaign_variants`.

struct PreparedVariant {
  std::string id;    // trimmed
  std::string name;  // trimmed, case kept
  std::string body;  // as sent
  std::optional<std::string> segment_id;  // always absent
  uint8_t allocation = 0;                 // 1 to 99
};

struct VariantPlan {
  std::vector<PreparedVariant> variants;  // empty in single mode
  std::vector<uint8_t> allocations;       // one per variant, same order
  bool weighted = false;

  // Validates a draft's variant mode ("single" or "weighted", exact) and its
  // variants. Every failure is a Validation error.
  static Result<VariantPlan> prepare(const std::string& variant_mode, const std::vector<campaigns::CampaignVariantInput>& variants);

  // Writes the plan as the campaign's variant rows. The caller holds the
  // connection and an open transaction. Rows are updated in place by id (their
  // creation time kept), new ids inserted and the campaign's other rows
  // deleted: a variant that snapshot recipients point at is never deleted and
  // re-inserted, which the snapshot's immutability would refuse. Throws DbError.
  static void persist(const VariantPlan& plan, Connection& c, const std::string& campaign_id, int64_t now);
};
