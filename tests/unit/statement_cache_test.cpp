// The per-connection cache of prepared statements.
#include <gtest/gtest.h>

#include "infrastructure/database/sqlite.h"
#include "infrastructure/database/statement_cache.h"

namespace {

// Returns a fresh in-memory database holding a table with the rows 1, 2 and 3, so each test has
// its own connection and its own cache.
Connection numbers() {
  Connection c = Connection::open(":memory:");
  c.exec("CREATE TABLE t(n INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  return c;
}

TEST(StatementCache, AStatementComesBackResetAndWithoutItsBindings) {
  Connection c = numbers();
  {
    Statement st = c.cached("SELECT ?1");
    st.bind(1, int64_t{5});
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 5);
  }
  {
    // The same text as the block above: the cache hands it back with its binding cleared, so ?1
    // reads as NULL.
    Statement st = c.cached("SELECT ?1");
    ASSERT_TRUE(st.step());
    EXPECT_TRUE(st.is_null(0)) << "the previous use's binding leaked into this one";
  }
  // Left in the middle of its rows, it starts again from the first.
  for (int round = 0; round < 2; ++round) {
    Statement st = c.cached("SELECT n FROM t ORDER BY n");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), 1);
  }
  // Two distinct texts were used, so two entries; asking again for a text already cached adds
  // none.
  EXPECT_EQ(c.cached_statement_count(), 2u);
  EXPECT_EQ(c.scalar_cached("SELECT count(*) FROM t WHERE n > ?1", 1), 2);
  EXPECT_EQ(c.execute_cached("UPDATE t SET n = n + 10 WHERE n = ?1", 3), 1);
}

TEST(StatementCache, TheSameTextUsedInsideItselfGetsItsOwnStatement) {
  Connection c = numbers();
  const char* sql = "SELECT n FROM t WHERE n >= ?1 ORDER BY n";
  std::vector<int64_t> outer_rows;
  int64_t inner_total = 0;
  // While outer is mid-walk, asking for the same text must give a separate statement, since
  // handing back outer would reset it. The inner sums for the starts 1, 2 and 3 are 6, 5 and 3.
  Statement outer = c.cached(sql);
  outer.bind(1, int64_t{1});
  while (outer.step()) {
    outer_rows.push_back(outer.i64(0));
    Statement inner = c.cached(sql);
    inner.bind(1, outer.i64(0));
    while (inner.step()) inner_total += inner.i64(0);
  }
  EXPECT_EQ(outer_rows, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(inner_total, (1 + 2 + 3) + (2 + 3) + 3);
}

// A cache of four is given eleven texts; held stays in use throughout, so after the evictions it
// must still yield its second row, 2.
TEST(StatementCache, ItStaysWithinItsCapacityAndKeepsStatementsInUse) {
  Connection c = numbers();
  StatementCache cache(4);
  Statement held = cache.take(c.raw(), "SELECT n FROM t ORDER BY n");
  ASSERT_TRUE(held.step());
  for (int i = 0; i < 10; ++i) {
    Statement st = cache.take(c.raw(), "SELECT " + std::to_string(i));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.i64(0), i);
  }
  EXPECT_LE(cache.size(), 4u);
  ASSERT_TRUE(held.step());
  EXPECT_EQ(held.i64(0), 2) << "the statement in use was evicted under its user";
}

TEST(StatementCache, AFaultyTextIsAnErrorAndNotCached) {
  Connection c = numbers();
  // A text that fails to prepare throws DbError and leaves no entry behind.
  EXPECT_THROW(c.cached("SELECT FROM nowhere"), DbError);
  EXPECT_EQ(c.cached_statement_count(), 0u);
}

}  // namespace
