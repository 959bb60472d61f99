#pragma once
#include <optional>
#include <string>

#include "application/contact_sync/snapshot_types.h"
#include "common/result.h"
#include "infrastructure/database/sqlite.h"

namespace contact_sync {

// Writes one winning entry into the local contact book in its own
// transaction, or as part of the caller's when one is open (a failure then
// leaves the caller to undo it whole): soft-deletes, or inserts or updates the contact with its phone,
// lead source and custom values, and records a contact-sync audit event.
// Returns the local contact id the entry now belongs to.
Result<std::string> apply_contact(Connection& c, const std::optional<std::string>& local_id, const SnapshotEntry& e,
                                  int64_t now);

}  // namespace contact_sync
