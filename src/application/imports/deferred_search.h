#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "infrastructure/database/sqlite.h"

namespace imports {

// The full-text rows (contact search, identifier fragments) of the contacts and
// phone identifiers one import batch writes, written once at the end of the
// batch instead of by the triggers at every row.
//
// Written row by row inside per-row savepoints, the full-text module flushes its
// pending terms into a new index segment at every savepoint and at every
// statement that needs a statement journal, then merges those segments again:
// most of the cost of importing a contact. While the batch's transaction holds
// the row of `contact_search_deferrals` the triggers leave the indexes alone;
// write() brings them to the state the triggers would have left and removes
// the row before the commit, so no other reader ever sees the difference.
//
// A row's changes are recorded on the side and kept only when the row is kept
// (its savepoint released), so a row rolled back leaves no index work behind.
class DeferredSearchIndex {
 public:
  // Inside the batch's transaction, before its first contact write.
  explicit DeferredSearchIndex(Connection& c);
  DeferredSearchIndex(const DeferredSearchIndex&) = delete;
  DeferredSearchIndex& operator=(const DeferredSearchIndex&) = delete;

  // The values an identifier was indexed with: normalized value, raw value.
  using Indexed = std::pair<std::string, std::string>;

  void contact_written(const std::string& contact_id) { row_contacts_.push_back(contact_id); }
  // `before` is what the identifier held before this write; none for a new one.
  void identifier_written(int64_t rowid, std::optional<Indexed> before) {
    row_identifiers_.emplace_back(rowid, std::move(before));
  }

  // The current row's changes stay (its writes were kept) or go (rolled back).
  void keep_row();
  void drop_row();

  // Writes the index rows of every kept change and lifts the deferral.
  void write();

 private:
  Connection& c_;
  std::vector<std::string> row_contacts_;
  std::vector<std::pair<int64_t, std::optional<Indexed>>> row_identifiers_;
  std::vector<std::string> contacts_;
  std::unordered_set<std::string> contact_seen_;
  // Each identifier once, with what it was indexed with when the batch began.
  std::vector<std::pair<int64_t, std::optional<Indexed>>> identifiers_;
  std::unordered_set<int64_t> identifier_seen_;
};

}  // namespace imports
