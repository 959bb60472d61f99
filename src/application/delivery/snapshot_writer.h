#pragma once
// Writes a campaign's recipient snapshot and its exclusions, many rows per
// INSERT. Each statement of a transaction that fires a trigger (the snapshot
// counts) keeps a copy of every page it changes until it ends, and for one
// row per statement that copying, not the rows, is most of the time the
// writer's lock is held; one statement per batch copies each page once.
// The rows of each table are written in the order given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "application/audiences/audience_evaluation.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace delivery {

struct SnapshotRecipient {
  std::string id;
  std::optional<std::string> contact_id;
  std::string destination;
  std::string variables_json;
  std::optional<std::string> variant_id;
  std::string consent;
  std::string display_name;
  std::string rendered_body;
};

struct SnapshotExclusion {
  std::string id;
  std::optional<std::string> destination;  // NULL when empty
  std::string display_name;
  std::string reason;
};

// The recipient row of an evaluated recipient that is not excluded, and the
// exclusion row of one that is; ids are left to the caller. The variables are
// stored as a JSON object in their own order.
Result<SnapshotRecipient> snapshot_recipient(const campaigns::EvaluatedRecipient& e);
SnapshotExclusion snapshot_exclusion(const campaigns::EvaluatedRecipient& e);

// "pending" rows of campaign_recipients with snapshot_at = now. Throws DbError.
void insert_recipients(Connection& c, const std::string& campaign_id, int64_t now,
                       const std::vector<SnapshotRecipient>& rows);
// campaign_snapshot_exclusions rows with created_at = now. Throws DbError.
void insert_exclusions(Connection& c, const std::string& campaign_id, int64_t now,
                       const std::vector<SnapshotExclusion>& rows);

}  // namespace delivery
