/*
 * Validates a campaign draft's variant mode and variants into a VariantPlan, then writes that plan
 * as the campaign's rows in campaign_variants. prepare returns an empty, unweighted plan for
 * single mode. For weighted mode it returns trimmed, unique variants whose allocations sum to 100.
 * persist reconciles the stored rows to that plan by id on the caller's connection, so it relies
 * on prepare having rejected duplicate ids.
 */
#include "application/audiences/variant_plan.h"

#include <unordered_set>

#include "common/text_rules.h"

Result<VariantPlan> VariantPlan::prepare(const std::string& variant_mode,
                                         const std::vector<campaigns::CampaignVariantInput>& variants) {
  VariantPlan plan;
  // The mode is compared exactly, so "Single" or "SINGLE" falls through to the weighted check and
  // fails as an invalid mode.
  if (variant_mode == "single") {
    if (!variants.empty()) return AppError::validation("single-message campaigns cannot contain variants");
    return plan;
  }
  if (variant_mode != "weighted") return AppError::validation("invalid campaign variant mode");
  if (variants.size() < 2 || variants.size() > 3)
    return AppError::validation("variant campaigns require two or three variants");

  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> names;
  int64_t total = 0;
  for (const auto& v : variants) {
    std::string id(text::trim_unicode(v.id));
    // Ids are compared trimmed and case-sensitively, while names below are compared lower-cased.
    // So "Promo" and "promo" clash as names, but "A1" and "a1" are distinct ids.
    if (id.empty() || text::char_count(id) > 128 || !ids.insert(id).second)
      return AppError::validation("variant ids must be unique and contain at most 128 characters");
    std::string name(text::trim_unicode(v.name));
    size_t name_len = text::char_count(name);
    if (name_len < 1 || name_len > 40 || !names.insert(text::unicode_lower(name)).second)
      return AppError::validation("variant names must be unique and contain 1 to 40 characters");
    // The body must contain non-blank text, but its length limit counts the untrimmed text, and it
    // is stored untrimmed.
    if (text::trim_unicode(v.body).empty() || text::char_count(v.body) > 4096)
      return AppError::validation("variant messages must contain 1 to 4,096 characters");
    if (v.segment_id.has_value() || v.allocation < 1 || v.allocation > 99)
      return AppError::validation("weighted variants require allocations from 1 to 99 and no segment");
    // For example, 50+30+20 passes the total check below, while 60+50=110 or 40+40=80 fail it.
    total += v.allocation;
    plan.variants.push_back(PreparedVariant{std::move(id), std::move(name), v.body, std::nullopt,
                                            static_cast<uint8_t>(v.allocation)});
    plan.allocations.push_back(static_cast<uint8_t>(v.allocation));
  }
  if (total != 100) return AppError::validation("weighted variant allocations must total 100 percent");
  plan.weighted = true;
  return plan;
}

void VariantPlan::persist(const VariantPlan& plan, Connection& c, const std::string& campaign_id, int64_t now) {
  // Move the kept rows out of the way of the unique (campaign, sort order)
  // index first, so reordered variants can take each other's places.
  c.execute("UPDATE campaign_variants SET sort_order = -1 - sort_order WHERE campaign_id = ?1 AND sort_order >= 0",
            campaign_id);
  // The kept rows' sort orders 0, 1, 2 were negated to -1, -2, -3 above, so writing k here cannot
  // meet a row that has not been rewritten yet.
  Statement update = c.prepare(
      "UPDATE campaign_variants SET name = ?3, body = ?4, allocation = ?5, segment_id = NULL, sort_order = ?6, "
      "updated_at = ?7 WHERE id = ?1 AND campaign_id = ?2");
  Statement insert = c.prepare(
      "INSERT INTO campaign_variants(id, campaign_id, name, body, allocation, created_at, segment_id, sort_order, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?7, NULL, ?6, ?7)");
  ojson kept = ojson::array();
  int64_t k = 0;
  for (const auto& v : plan.variants) {
    update.bind_all(v.id, campaign_id, v.name, v.body, static_cast<int64_t>(v.allocation), k, now).run();
    // Zero changes means this id has no row in this campaign yet.
    bool updated = c.changes() > 0;
    update.reset();
    if (!updated) {
      // An id that another campaign already uses fails here on the primary key.
      insert.bind_all(v.id, campaign_id, v.name, v.body, static_cast<int64_t>(v.allocation), k, now).run();
      insert.reset();
    }
    kept.push_back(v.id);
    ++k;
  }
  // Rows whose ids are not in kept still carry a negative sort order and are removed. kept is
  // dumped as a JSON array so json_each can expand it.
  c.execute(
      "DELETE FROM campaign_variants WHERE campaign_id = ?1 AND id NOT IN (SELECT value FROM json_each(?2))",
      campaign_id, kept.dump());
}
