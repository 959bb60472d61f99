#include "infrastructure/database/read_pool.h"

#include <algorithm>

std::unique_ptr<ReadPool> ReadPool::for_writer(Connection& writer, size_t size) {
  if (!writer.is_open() || size == 0) return nullptr;
  const char* file = sqlite3_db_filename(writer.raw(), "main");
  // An in-memory or temporary database has no file name: another connection
  // would open a different, empty database.
  if (!file || !*file) return nullptr;
  std::string mode;
  int64_t cache_size = 0;
  try {
    mode = writer.scalar_text("PRAGMA main.journal_mode").value_or("");
    cache_size = writer.scalar("PRAGMA main.cache_size");
  } catch (const DbError&) {
    return nullptr;
  }
  std::transform(mode.begin(), mode.end(), mode.begin(), [](unsigned char ch) { return std::tolower(ch); });
  // Outside WAL a reader would wait for (and block) every write transaction.
  if (mode != "wal") return nullptr;
  return std::make_unique<ReadPool>(file, cache_size, size);
}

ReadPool::ReadPool(std::string path, int64_t cache_size, size_t size)
    : path_(std::move(path)), cache_size_(cache_size), size_(size) {}

Connection ReadPool::open_reader() const {
  // Read-write at the file level, as WAL readers need to update the shared
  // memory index, but refusing every change: a read path that tried to write
  // would fail instead of writing beside the writer's mutex.
  Connection c = Connection::open(path_, SQLITE_OPEN_READWRITE);
  c.exec("PRAGMA main.busy_timeout = 5000");
  c.exec("PRAGMA main.foreign_keys = ON");
  c.exec("PRAGMA main.cache_size = " + std::to_string(cache_size_));
  c.exec("PRAGMA query_only = 1");
  return c;
}

ReadPool::Lease ReadPool::acquire() {
  uint64_t generation = 0;
  {
    std::unique_lock lock(mutex_);
    returned_.wait(lock, [&] { return !idle_.empty() || open_ < size_; });
    generation = generation_;
    if (!idle_.empty()) {
      std::unique_ptr<Connection> c = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(c), generation);
    }
    ++open_;  // the slot is taken before the (slow) open, outside the mutex
  }
  try {
    return Lease(*this, std::make_unique<Connection>(open_reader()), generation);
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (generation == generation_) --open_;
    returned_.notify_one();
    throw;
  }
}

void ReadPool::give_back(std::unique_ptr<Connection> conn, uint64_t generation) {
  std::unique_ptr<Connection> closing;
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_) {
      closing = std::move(conn);  // from before a reset: closed outside the mutex
    } else if (conn && sqlite3_get_autocommit(conn->raw()) == 0) {
      // A transaction left open would pin an old snapshot: drop the connection.
      closing = std::move(conn);
      --open_;
    } else {
      idle_.push_back(std::move(conn));
    }
  }
  returned_.notify_one();
}

ReadPool::Lease::~Lease() {
  if (pool_ && conn_) pool_->give_back(std::move(conn_), generation_);
}

void ReadPool::reset() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard lock(mutex_);
    closing.swap(idle_);
    open_ = 0;
    ++generation_;
  }
  returned_.notify_all();
}

size_t ReadPool::open_count() const {
  std::lock_guard lock(mutex_);
  return open_;
}
