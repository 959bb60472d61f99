#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "infrastructure/database/sqlite.h"

// How large the write-ahead log may grow during a long pass: an import run,
// a sync pass applying a large peer, a retention run. Such a pass commits
// again and again, and at the usual automatic-checkpoint threshold (1000
// pages) nearly every commit copied the log back into the database file, the
// same hot pages (the ends of the time-ordered indexes, the full-text
// structure) again and again. During the pass the log is copied back only once
// it holds this much; the next commit then starts the log over, so the -wal
// file never grows much past the bound however many entries the pass writes.
// Each commit stays exactly as durable as before.
constexpr int64_t kWalBoundBytes = int64_t{64} << 20;

// While alive, the connection's log is copied back when it passes the bound
// (instead of the usual threshold). When the pass ends, whichever way, the
// usual threshold is given back and the log is copied back and truncated
// once, so the pass leaves no large -wal file behind.
//
// A reader that keeps an old snapshot stops a checkpoint from finishing and
// the log from starting over, so the file keeps growing behind it. Past twice
// the bound the pass therefore waits for readers (up to the busy timeout) and
// restarts the log rather than only copying back what it can.
class BoundedWalPass {
 public:
  // `bound_bytes` replaces kWalBoundBytes for a pass whose commits must stay
  // short: the copy back runs inside the commit that passes the bound.
  explicit BoundedWalPass(Connection& c, int64_t bound_bytes = kWalBoundBytes);
  ~BoundedWalPass();
  BoundedWalPass(const BoundedWalPass&) = delete;
  BoundedWalPass& operator=(const BoundedWalPass&) = delete;

  struct Hook;  // what the commit hook needs: the bound in frames, the -wal file's path

 private:
  Connection& c_;
  int64_t usual_ = 0;  // the connection's automatic-checkpoint threshold before the pass
  bool active_ = false;
  Hook* hook_ = nullptr;
};

// While a reader keeps a database file exactly as a full checkpoint left it
// (a backup reading the file in place, see pinned_snapshot.h), no checkpoint
// can copy the log into that file. A pass then copies back nothing and waits
// for nobody: its log restart and its closing truncation, which would wait
// the busy timeout for that reader with the writer held, are left to the
// first pass or automatic checkpoint after the reader is done.
void pin_database_file(const std::string& path);
void unpin_database_file(const std::string& path);
bool database_file_pinned(const std::string& path);

// For tests: the bound a pass starts with (kWalBoundBytes when 0), and a
// function told the -wal file's size after every commit of a bounded pass,
// before any checkpoint: the largest size the file reaches.
void set_wal_bound_for_testing(int64_t bytes);
void set_wal_size_observer(std::function<void(int64_t)> observer);
