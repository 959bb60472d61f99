#pragma once
#include <functional>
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

// Every contact row (every workspace and state) as it would be published,
// handed to `each` one at a time as it is read. The caller holds the
// connection; throws DbError.
void export_local(Connection& c, const std::function<void(LocalContact&&)>& each);
// A text that changes whenever anything the export reads may have changed:
// it names the open database (connection and file) and counts every row this
// connection wrote, every commit by another connection and every schema
// change. Equal texts mean export_local would give the same contacts. Empty
// when the database cannot be identified (never treat that as unchanged).
std::string local_book_version(Connection& c);
// Whether a contact arriving from a snapshot counts as incomplete here.
bool incomplete_for_xlq(const SyncContact& c);

}  // namespace contact_sync
