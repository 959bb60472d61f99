#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "application/campaigns/campaign_records.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// The variants of a draft as the save writes them: checked from the draft's
// variant mode and list, then stored as the campaign's variant rows.
namespace campaigns {

struct DraftVariant {
  std::string id;    // trimmed
  std::string name;  // trimmed, case kept
  std::string body;  // as sent
  int64_t allocation = 0;
};

struct DraftVariants {
  bool weighted = false;
  std::vector<DraftVariant> variants;  // empty in single mode
};

// "single" (no variants) or "weighted" (two or three, allocations 1 to 99
// totalling 100, unique ids and names); each failure a Validation error.
Result<DraftVariants> prepare_draft_variants(const std::string& variant_mode,
                                             const std::vector<CampaignVariantInput>& variants);

// Makes the campaign's variant rows those given, inside the caller's
// transaction: rows whose id is kept are updated in place (their creation time
// stays), new ids are inserted and the campaign's other rows deleted. A
// scheduled campaign's recipient snapshot points at its variants and may not
// be rewritten, so a kept variant is never deleted and inserted again.
// Throws DbError (an id another campaign uses fails on the primary key).
void persist_draft_variants(Connection& c, const std::string& campaign_id, const std::vector<DraftVariant>& variants,
                            int64_t now);

}  // namespace campaigns
