// The writer connection and the read-only connections beside it: what a read
// sees, what it may not do, and that it does not wait for a write.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fakes/crm_rows.h"
#include "fakes/fake_update_service.h"
#include "fakes/fake_window.h"
#include "fakes/test_app.h"
#include "infrastructure/database/database.h"
#include "infrastructure/database/open_database.h"

namespace {

// A one-shot signal between two threads.
class Latch {
 public:
  void open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }
  // Waits at most `limit`: a bound so that a broken build fails instead of
  // hanging, never a measure of speed.
  bool wait_bounded(std::chrono::seconds limit) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The order in which the two sides of a test reached their steps.
class Steps {
 public:
  void mark(const std::string& s) {
    std::lock_guard lock(m_);
    order_.push_back(s);
  }
  std::vector<std::string> order() {
    std::lock_guard lock(m_);
    return order_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> order_;
};

int64_t count_names(Database& db) {
  return db.read([](Connection& c) { return c.scalar("SELECT count(*) FROM t"); }).value();
}

TEST(ReadConnections, AReadAfterACommitSeesItEvenOnAConnectionUsedBefore) {
  TempDir dir;
  auto conn = open_database((dir.path() / "p.db").string(), 1);
  ASSERT_TRUE(conn.ok());
  Database db(std::move(conn).value());
  ASSERT_TRUE(db.has_read_pool());
  ASSERT_TRUE(db.with([](Connection& c) { c.exec("CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (1), (2), (3)"); })
                  .ok());
  // A cached statement left after its first row: the cache must end its read
  // when it takes the statement back, or the connection keeps its snapshot.
  auto first = db.read([](Connection& c) {
    Statement st = c.cached("SELECT n FROM t ORDER BY n");
    return st.step() ? st.i64(0) : 0;
  });
  ASSERT_EQ(first.value(), 1);
  ASSERT_TRUE(db.with([](Connection& c) { c.execute("INSERT INTO t VALUES (4)"); }).ok());
  EXPECT_EQ(count_names(db), 4);
  auto all = db.read([](Connection& c) {
    Statement st = c.cached("SELECT n FROM t ORDER BY n");
    int64_t last = 0;
    while (st.step()) last = st.i64(0);
    return last;
  });
  EXPECT_EQ(all.value(), 4);
}

TEST(ReadConnections, AReadConnectionRefusesChanges) {
  TempDir dir;
  auto conn = open_database((dir.path() / "p.db").string(), 1);
  ASSERT_TRUE(conn.ok());
  Database db(std::move(conn).value());
  ASSERT_TRUE(db.with([](Connection& c) { c.exec("CREATE TABLE t(n INTEGER)"); }).ok());
  auto wrote = db.read([](Connection& c) { c.execute("INSERT INTO t VALUES (1)"); });
  ASSERT_FALSE(wrote.ok());
  EXPECT_EQ(db.with([](Connection& c) { return c.scalar("SELECT count(*) FROM t"); }).value(), 0);
}

TEST(ReadConnections, DatabasesWithoutASharedFileReadOnTheWriter) {
  struct Case {
    const char* name;
    std::function<Connection(const std::filesystem::path&)> open;
  };
  const Case cases[] = {
      {"in memory", [](const std::filesystem::path&) { return Connection::open(":memory:"); }},
      {"temporary", [](const std::filesystem::path&) { return Connection::open(""); }},
      {"rollback journal", [](const std::filesystem::path& p) { return Connection::open((p / "j.db").string()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Database db(c.open(dir.path()));
    EXPECT_FALSE(db.has_read_pool());
    ASSERT_TRUE(db.with([](Connection& w) { w.exec("CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (7)"); }).ok());
    EXPECT_EQ(count_names(db), 1);
  }
}

TEST(ReadConnections, ResetReadersOpensTheFileAnew) {
  TempDir dir;
  auto conn = open_database((dir.path() / "p.db").string(), 1);
  ASSERT_TRUE(conn.ok());
  Database db(std::move(conn).value());
  ASSERT_TRUE(db.with([](Connection& c) { c.exec("CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (1)"); }).ok());
  EXPECT_EQ(count_names(db), 1);
  db.reset_readers();
  ASSERT_TRUE(db.with([](Connection& c) { c.execute("INSERT INTO t VALUES (2)"); }).ok());
  EXPECT_EQ(count_names(db), 2);
}

// The commands that only read answer on a read connection while another
// thread holds the writer in a long transaction, and they see the state
// committed before it began.
TEST(ReadConnections, ListAndReportCommandsAnswerWhileAWriteTransactionIsOpen) {
  TestApp app;
  ASSERT_TRUE(app.state->db.has_read_pool());
  app.db([](Connection& c) {
    for (int i = 0; i < 20; ++i) insert_contact(c, {"00000000-0000-7000-8000-0000000000" + std::to_string(10 + i),
                                                    "Before " + std::to_string(i)});
  });
  struct Case {
    const char* command;
    ojson args;
  };
  const Case cases[] = {
      {"list_contacts", {{"query", {{"page", 1}, {"pageSize", 50}}}}},
      {"get_contact", {{"contactId", "00000000-0000-7000-8000-000000000010"}}},
      {"list_jobs", {{"query", {{"page", 1}, {"pageSize", 20}}}}},
      {"list_audit_events", {{"query", {{"page", 1}, {"pageSize", 20}}}}},
      {"get_consent_dashboard", {{"query", {{"page", 1}, {"pageSize", 20}}}}},
      {"list_tags", {{"query", {{"page", 1}, {"pageSize", 20}}}}},
      {"list_timeline",
       {{"query",
         {{"entityType", "contact"}, {"entityId", "00000000-0000-7000-8000-000000000010"}, {"filter", "all"},
          {"limit", 20}}}}},
      {"get_dashboard_analytics", {{"query", {{"rangeDays", 7}, {"timezoneOffsetMinutes", 0}}}}},
      {"get_privacy_overview", ojson::object()},
      {"list_notifications", {{"query", {{"page", 1}, {"pageSize", 20}}}}},
      {"list_lead_sources", {{"includeArchived", true}}},
      {"list_contact_custom_fields", {{"includeInactive", true}}},
      {"bootstrap_app", ojson::object()},
      {"get_background_status", ojson::object()},
  };
  app.ok("run_integrity_check");  // the report the start snapshot carries
  // What each command answers with nothing else going on.
  std::vector<ojson> quiet;
  for (const Case& c : cases) quiet.push_back(app.ok(c.command, c.args));

  Latch write_open, reads_done;
  Steps steps;
  std::thread writer([&] {
    auto r = app.state->db.with([&](Connection& c) {
      Transaction tx(c, TxMode::Immediate);
      for (int i = 0; i < 2000; ++i)
        insert_contact(c, {"00000000-0000-7000-8000-1" + std::to_string(10000000000 + i), "During"});
      c.execute("UPDATE contacts SET display_name = 'Renamed' WHERE id = '00000000-0000-7000-8000-000000000010'");
      steps.mark("write open");
      write_open.open();
      reads_done.wait_bounded(std::chrono::seconds(60));
      tx.commit();
      steps.mark("write committed");
    });
    EXPECT_TRUE(r.ok());
  });
  write_open.wait();
  EXPECT_FALSE(app.state->db.try_lock().owns_lock()) << "the writer is held for the whole test";
  std::vector<ojson> during;
  for (const Case& c : cases) during.push_back(app.ok(c.command, c.args));
  steps.mark("reads returned");
  reads_done.open();
  writer.join();

  EXPECT_EQ(steps.order(), (std::vector<std::string>{"write open", "reads returned", "write committed"}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].command);
    if (std::string(cases[i].command) == "get_dashboard_analytics") {
      ojson a = quiet[i], b = during[i];
      a.erase("generatedAt");
      b.erase("generatedAt");
      EXPECT_EQ(a, b);
    } else {
      EXPECT_EQ(quiet[i], during[i]) << "a read saw uncommitted changes or failed";
    }
  }
  // Once committed, the next read sees the write.
  EXPECT_EQ(app.ok("list_contacts", cases[0].args)["total"], 2020);
  EXPECT_EQ(app.ok("get_contact", cases[1].args)["displayName"], "Renamed");
}

// The update check asks the update service without holding the writer: a
// save made meanwhile goes through.
TEST(ReadConnections, TheUpdateCheckHoldsNoConnectionLockDuringItsRequest) {
  FakeUpdateService fake;
  setenv("PARLIVO_UPDATE_URL", fake.endpoint().c_str(), 1);
  TestApp app;
  FakeWindow window;
  app.window = &window;
  bool writer_free = false;
  bool saved_meanwhile = false;
  fake.handler = [&](const httplib::Request&, httplib::Response& res) {
    writer_free = app.state->db.try_lock().owns_lock();
    saved_meanwhile = app.call("save_preferences", ojson{{"preferences", {{"locale", "ms-MY"}}}}).is_ok();
    res.set_content(update_reply("1.1.5", false), "application/json");
  };
  auto s = app.ok("check_for_updates", {{"manual", true}});
  unsetenv("PARLIVO_UPDATE_URL");
  EXPECT_EQ(fake.requests.load(), 1);
  EXPECT_EQ(s["state"], "up_to_date");
  EXPECT_TRUE(writer_free);
  EXPECT_TRUE(saved_meanwhile);
}

}  // namespace
