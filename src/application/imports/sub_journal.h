#pragma once
#include <cstdint>
#include <string>

#include "infrastructure/database/sqlite.h"

namespace imports {

// Keeps SQLite's statement sub-journal in memory for the write transaction
// that is open (begun, nothing written yet) when the guard is made. Inside a
// transaction every statement with triggers or foreign keys, and every
// savepoint, first copies each page it is about to change into that journal;
// once the journal has outgrown a small buffer it lives in a temporary file,
// and each copied page is a write system call: dozens per imported row, most
// of the time an import batch or a prepare took. In memory the journal holds
// the pages of one statement or one row's savepoint at a time: it is emptied
// each time the outermost of them ends.
//
// The place of the journal follows the connection's temp_store setting as it
// is when the transaction first writes. The setting is changed only inside
// the transaction: there SQLite refuses the change when the connection holds
// temporary tables or triggers (changing it would drop them), and the guard
// then leaves everything as it was and the journal on disk. end() puts the
// connection's own setting back before the commit.
//
// An empty temporary database still counts as holding temporary objects (a
// migration that used a temporary table leaves it open); release_empty_temp()
// closes it, outside any transaction, so that the guard can work. It changes
// nothing when temporary objects exist.
class MemorySubJournal {
 public:
  static void release_empty_temp(Connection& c) {
    if (c.scalar("SELECT count(*) FROM temp.sqlite_master") != 0) return;
    int64_t mode = c.scalar("PRAGMA temp_store");
    c.exec(mode == 2 ? "PRAGMA temp_store = 1" : "PRAGMA temp_store = 2");
    c.exec("PRAGMA temp_store = " + std::to_string(mode));
  }

  explicit MemorySubJournal(Connection& c) : c_(c), before_(c.scalar("PRAGMA temp_store")) {
    try {
      c_.exec("PRAGMA temp_store = MEMORY");
      active_ = true;
    } catch (const DbError&) {
    }
  }
  ~MemorySubJournal() {
    try {
      end();
    } catch (const DbError&) {
      // Only where later temporary data of this connection goes: not worth failing for.
    }
  }
  void end() {
    if (!active_) return;
    active_ = false;
    c_.exec("PRAGMA temp_store = " + std::to_string(before_));
  }
  MemorySubJournal(const MemorySubJournal&) = delete;
  MemorySubJournal& operator=(const MemorySubJournal&) = delete;

 private:
  Connection& c_;
  int64_t before_;
  bool active_ = false;
};

}  // namespace imports
