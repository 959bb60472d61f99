#pragma once
#include <optional>
#include <string>

#include "application/contact_sync/snapshot_types.h"
#include "application/imports/deferred_search.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace contact_sync {

// Writes one winning entry into the local contact book in its own
// transaction, or as part of the caller's when one is open (a failure then
// leaves the caller to undo it whole): soft-deletes, or inserts or updates the contact with its phone,
// lead source and custom values, and records a contact-sync audit event.
// Returns the local contact id the entry now belongs to.
// With `search`, the caller's transaction holds back the search index upkeep
// and the entry's index work is recorded there.
Result<std::string> apply_contact(Connection& c, const std::optional<std::string>& local_id, const SnapshotEntry& e,
                                  int64_t now, imports::DeferredSearchIndex* search = nullptr);

}  // namespace contact_sync
