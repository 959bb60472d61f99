#include "application/data_portability/staged_schema.h"

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "application/data_portability/staged_integrity.h"
#include "infrastructure/database/migrations.h"
#include "infrastructure/database/open_database.h"

namespace portability {

namespace {

using SchemaObject = std::tuple<std::string, std::string, std::string, std::string>;  // type, name, table, sql

AppError not_ours() { return AppError::backup("the staged database failed integrity validation"); }

std::string normalized(const std::string& sql) {
  std::string out;
  bool space = false;
  for (char ch : sql) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(ch);
  }
  return out;
}

// The tables SQLite makes itself that a database of this build may or may
// not hold: sqlite_sequence once a row went into an AUTOINCREMENT table, the
// statistics tables once ANALYZE or an optimize run wrote them. Each is
// allowed only exactly as SQLite creates it; anything else with a sqlite_
// name (a trigger, a view, a table of another shape) is compared as every
// other object is, so it is refused.
bool sqlite_own_table(const SchemaObject& o) {
  static const std::set<SchemaObject> own = {
      {"table", "sqlite_sequence", "sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
      {"table", "sqlite_stat1", "sqlite_stat1", "CREATE TABLE sqlite_stat1(tbl,idx,stat)"},
      {"table", "sqlite_stat4", "sqlite_stat4", "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"},
  };
  return own.count(o) > 0;
}

// Every schema object, automatic indexes included, but SQLite's own tables.
std::set<SchemaObject> schema_of(Connection& c) {
  std::set<SchemaObject> out;
  auto st = c.prepare("SELECT type,name,tbl_name,coalesce(sql,'') FROM sqlite_schema");
  while (st.step()) {
    SchemaObject o(st.text(0), st.text(1), st.text(2), normalized(st.text(3)));
    if (!sqlite_own_table(o)) out.insert(std::move(o));
  }
  return out;
}

}  // namespace

Result<void> check_staged_schema(Connection& staged, int64_t schema_version) {
  std::vector<Migration> upto;
  std::set<int64_t> expected_versions;
  for (const Migration& m : migration_list())
    if (m.version <= schema_version) {
      upto.push_back(m);
      expected_versions.insert(m.version);
    }
  if (upto.empty()) return not_ours();
  try {
    if (!staged.table_exists("schema_migrations")) return not_ours();
    std::set<int64_t> versions;
    {
      auto st = staged.prepare("SELECT version FROM schema_migrations");
      while (st.step()) versions.insert(st.i64(0));
    }
    if (versions != expected_versions) return not_ours();
    Connection reference = Connection::open(":memory:");
    PV_TRY_VOID(migrate_with(reference, upto, 0));
    if (schema_of(staged) != schema_of(reference)) return not_ours();
  } catch (const DbError& e) {
    return staged_read_failure(e);
  }
  return {};
}

}  // namespace portability
