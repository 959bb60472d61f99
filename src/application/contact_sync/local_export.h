#pragma once
#include <string>
#include <vector>

#include "application/contact_sync/snapshot_types.h"
#include "infrastructure/database/sqlite.h"

namespace contact_sync {

struct LocalContact {
  std::string id;
  SyncContact contact;
  ContactState state = ContactState::Active;
};

// Every contact row (every workspace and state) as it would be published. The
// caller holds the connection; throws DbError.
std::vector<LocalContact> export_local(Connection& c);
// Whether a contact arriving from a snapshot counts as incomplete here.
bool incomplete_for_xlq(const SyncContact& c);

}  // namespace contact_sync
