#include "infrastructure/database/fts_check.h"

#include <sqlite3.h>

#include <vector>

std::optional<std::string> damaged_full_text_index(Connection& c) {
  std::vector<std::string> tables;
  {
    auto st = c.prepare(
        "SELECT name FROM sqlite_schema WHERE type='table' AND sql LIKE 'CREATE VIRTUAL TABLE%' "
        "AND sql LIKE '%USING fts5%' ORDER BY name");
    while (st.step()) tables.push_back(st.text(0));
  }
  // The check loads the index's totals, which FTS5 then writes back at the
  // commit of the statement: inside a transaction of its own that is rolled
  // back, the check writes nothing and never waits for the file's readers.
  const bool own_transaction = sqlite3_get_autocommit(c.raw()) != 0;
  const char* begin = own_transaction ? "BEGIN" : "SAVEPOINT full_text_check";
  const char* end = own_transaction ? "ROLLBACK" : "ROLLBACK TO full_text_check; RELEASE full_text_check";
  for (const std::string& t : tables) {
    c.exec(begin);
    try {
      // rank 1: an external-content index is compared with its table too.
      c.exec("INSERT INTO " + quoted_identifier(t) + "(" + quoted_identifier(t) + ", rank) VALUES ('integrity-check', 1)");
    } catch (const DbError& e) {
      // A failed statement may have ended the transaction already.
      sqlite3_exec(c.raw(), end, nullptr, nullptr, nullptr);
      if (is_environment_failure(e.code())) throw;
      return t;
    }
    c.exec(end);
  }
  return std::nullopt;
}
