/*
 * Checks a draft's variant mode and list, then writes the result to campaign_variants.
 * prepare_draft_variants trims and checks each variant and yields the DraftVariants that
 * persist_draft_variants then stores, with the list position as sort order. The store updates rows
 * whose id stays, inserts new ids and deletes the rest.
 */
#include "application/campaigns/draft_variants.h"

#include <unordered_set>

#include "common/text_rules.h"

namespace campaigns {

Result<DraftVariants> prepare_draft_variants(const std::string& mode, const std::vector<CampaignVariantInput>& variants) {
  DraftVariants out;
  if (mode == "single") {
    if (!variants.empty()) return AppError::validation("single-message campaigns cannot contain variants");
    return out;
  }
  if (mode != "weighted") return AppError::validation("invalid campaign variant mode");
  if (variants.size() < 2 || variants.size() > 3)
    return AppError::validation("variant campaigns require two or three variants");
  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> names;
  int64_t total = 0;
  // Ids are unique by exact trimmed text, and names case-insensitively after trimming, so "Promo"
  // and " promo" clash. The body must hold more than white space but is kept untrimmed.
  for (const auto& v : variants) {
    std::string id(text::trim_unicode(v.id));
    if (id.empty() || text::char_count(id) > 128 || !ids.insert(id).second)
      return AppError::validation("variant ids must be unique and contain at most 128 characters");
    std::string name(text::trim_unicode(v.name));
    size_t length = text::char_count(name);
    if (length < 1 || length > 40 || !names.insert(text::unicode_lower(name)).second)
      return AppError::validation("variant names must be unique and contain 1 to 40 characters");
    if (text::trim_unicode(v.body).empty() || text::char_count(v.body) > 4096)
      return AppError::validation("variant messages must contain 1 to 4,096 characters");
    if (v.segment_id || v.allocation < 1 || v.allocation > 99)
      return AppError::validation("weighted variants require allocations from 1 to 99 and no segment");
    total += v.allocation;
    out.variants.push_back({std::move(id), std::move(name), v.body, v.allocation});
  }
  // Each allocation is 1 to 99, but only their sum decides here: 50, 30 and 20 pass, while 50 and
  // 49 fail.
  if (total != 100) return AppError::validation("weighted variant allocations must total 100 percent");
  out.weighted = true;
  return out;
}

void persist_draft_variants(Connection& c, const std::string& campaign_id, const std::vector<DraftVariant>& variants,
                            int64_t now) {
  // The kept rows step out of the way of the unique (campaign, sort order)
  // index first, so that reordered variants can take each other's places.
  c.execute("UPDATE campaign_variants SET sort_order = -1 - sort_order WHERE campaign_id = ?1 AND sort_order >= 0",
            campaign_id);
  Statement update = c.prepare(
      "UPDATE campaign_variants SET name = ?3, body = ?4, allocation = ?5, segment_id = NULL, sort_order = ?6, "
      "updated_at = ?7 WHERE id = ?1 AND campaign_id = ?2");
  Statement insert = c.prepare(
      "INSERT INTO campaign_variants(id, campaign_id, name, body, allocation, created_at, segment_id, sort_order, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?7, NULL, ?6, ?7)");
  ojson kept = ojson::array();
  for (size_t k = 0; k < variants.size(); ++k) {
    const auto& v = variants[k];
    update.bind_all(v.id, campaign_id, v.name, v.body, v.allocation, static_cast<int64_t>(k), now);
    update.run();
    // changes() reports this UPDATE, so zero means the id has no row in this campaign and is
    // inserted. An id that another campaign holds matches no row here and then fails the insert.
    bool updated = c.changes() > 0;
    // The statement is reused for every variant, so it is reset before the next rebinding.
    update.reset();
    if (!updated) {
      insert.bind_all(v.id, campaign_id, v.name, v.body, v.allocation, static_cast<int64_t>(k), now);
      insert.run();
      insert.reset();
    }
    kept.push_back(v.id);
  }
  // The kept ids go in as one JSON array text expanded by json_each. Rows not in it, which still
  // carry a negated sort order, are deleted, and an empty variant list deletes every variant row
  // of the campaign.
  c.execute("DELETE FROM campaign_variants WHERE campaign_id = ?1 AND id NOT IN (SELECT value FROM json_each(?2))",
            campaign_id, kept.dump());
}

}  // namespace campaigns
