#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "infrastructure/database/sqlite.h"

// Read-only connections to the database file of the writer connection, for
// list and report queries. In WAL mode a reader sees the last committed state
// and neither waits for the writer's transaction nor holds it up. Connections
// are opened on demand, up to a fixed number, and handed out one caller at a
// time; a caller that finds them all busy waits for one to come back.
class ReadPool {
 public:
  static constexpr size_t kDefaultSize = 4;

  // A pool for the writer's database file, or nullptr when that file cannot be
  // shared by several connections (an in-memory or temporary database, or one
  // not in WAL mode): reads then run on the writer.
  static std::unique_ptr<ReadPool> for_writer(Connection& writer, size_t size = kDefaultSize);

  ReadPool(std::string path, int64_t cache_size, size_t size);
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  // One connection for the life of the lease.
  class Lease {
   public:
    Lease(ReadPool& pool, std::unique_ptr<Connection> conn, uint64_t generation)
        : pool_(&pool), conn_(std::move(conn)), generation_(generation) {}
    Lease(Lease&& o) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection& connection() { return *conn_; }

   private:
    ReadPool* pool_;
    std::unique_ptr<Connection> conn_;
    uint64_t generation_;
  };

  // Throws DbError when a new connection cannot be opened.
  Lease acquire();
  // Closes every idle connection and, as they come back, the busy ones; later
  // leases open new connections. For a caller that replaced the database file.
  void reset();

  size_t open_count() const;

 private:
  void give_back(std::unique_ptr<Connection> conn, uint64_t generation);
  Connection open_reader() const;

  const std::string path_;
  const int64_t cache_size_;
  const size_t size_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  size_t open_ = 0;  // idle and leased connections of the current generation
  uint64_t generation_ = 0;
};
