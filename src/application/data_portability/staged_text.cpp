/*
 * Checks that every value in a staged database's text-affinity columns is valid UTF-8 TEXT.
 * text_columns reads the schema to find each ordinary table's columns whose declared type gives
 * text affinity. register_text_check installs the SQL function parlivo_text_ok on a connection,
 * and it must run before invalid_text_column queries that connection. invalid_text_column first
 * asks one query across all of a table's columns, and only on a hit queries column by column to
 * name the one at fault.
 */
#include "application/data_portability/staged_text.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "common/text_rules.h"

namespace portability {

namespace {

// SQLite's affinity rules: a declared type with "INT" is an integer column;
// otherwise one with "CHAR", "CLOB" or "TEXT" is a text column.
bool text_affinity(std::string type) {
  // The type is uppercased first, so "varchar" matches like "VARCHAR".
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char ch) { return std::toupper(ch); });
  // INT is tested first, following SQLite's rule order: "INTTEXT" contains INT, so it counts as an
  // integer column, not a text one.
  if (type.find("INT") != std::string::npos) return false;
  return type.find("CHAR") != std::string::npos || type.find("CLOB") != std::string::npos ||
         type.find("TEXT") != std::string::npos;
}

// parlivo_text_ok(v): 0 for a BLOB or for TEXT that is not valid UTF-8,
// else 1 (NULL included). Most text is ASCII: its bytes are only scanned.
void text_ok(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  switch (sqlite3_value_type(v)) {
    case SQLITE_BLOB:
      sqlite3_result_int(ctx, 0);
      return;
    case SQLITE_TEXT: {
      const auto* p = sqlite3_value_text(v);
      const int n = sqlite3_value_bytes(v);
      int i = 0;
      while (i < n && p[i] < 0x80) ++i;
      sqlite3_result_int(
          ctx, i == n || text::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p) + i, n - i)) ? 1 : 0);
      return;
    }
    // NULL, integers and reals pass: only TEXT content or a BLOB can fail here.
    default:
      sqlite3_result_int(ctx, 1);
  }
}

std::string any_invalid(const TextColumns& t, const std::vector<std::string>& columns) {
  // One query finds any row where some column fails: NOT (ok(a) AND ok(b)) is true when a or b
  // fails, and LIMIT 1 stops at the first such row.
  std::string sql = "SELECT 1 FROM " + quoted_identifier(t.table) + " WHERE NOT (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) sql += " AND ";
    sql += "parlivo_text_ok(" + quoted_identifier(columns[i]) + ")";
  }
  return sql + ") LIMIT 1";
}

}  // namespace

std::vector<TextColumns> text_columns(Connection& c) {
  std::vector<TextColumns> out;
  std::vector<std::string> tables;
  {
    // SQLite's own sqlite_ tables and virtual tables are left out; the escaped underscore keeps
    // LIKE from reading _ as a wildcard.
    auto st = c.prepare(
        "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "AND coalesce(sql,'') NOT LIKE 'CREATE VIRTUAL%' ORDER BY name");
    while (st.step()) tables.push_back(st.text(0));
  }
  for (const auto& table : tables) {
    TextColumns t{table, {}};
    auto st = c.prepare("SELECT name, type FROM pragma_table_info(?1)");
    st.bind_all(table);
    while (st.step())
      if (text_affinity(st.text(1))) t.columns.push_back(st.text(0));
    // Tables with no text columns are dropped, so every returned entry has at least one column.
    if (!t.columns.empty()) out.push_back(std::move(t));
  }
  return out;
}

void register_text_check(Connection& c) {
  const int rc = sqlite3_create_function_v2(c.raw(), "parlivo_text_ok", 1,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, text_ok,
                                            nullptr, nullptr, nullptr);
  // A failed registration throws DbError, like the other database failures its callers catch.
  if (rc != SQLITE_OK) throw DbError(rc, sqlite3_errmsg(c.raw()));
}

std::optional<std::string> invalid_text_column(Connection& c, const TextColumns& t) {
  // One pass over the table; in the common case, with no invalid value, the check ends here.
  if (!c.prepare(any_invalid(t, t.columns)).step()) return std::nullopt;
  for (const auto& column : t.columns)
    if (c.prepare(any_invalid(t, {column})).step()) return column;
  return t.columns.front();
}

}  // namespace portability
