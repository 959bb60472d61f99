#pragma once
#include <optional>
#include <string>
#include <vector>

#include "infrastructure/database/sqlite.h"

// The check that every value of a staged database's text columns is valid
// UTF-8 text. No command writes anything else, but a backup may hold any
// bytes: invalid UTF-8 stored as TEXT, or bytes stored as a BLOB in a text
// column. Such a value fails every answer and every file that carries it.
namespace portability {

// One table and its columns declared with text affinity.
struct TextColumns {
  std::string table;
  std::vector<std::string> columns;
};

// Every ordinary table of the database that has text columns.
std::vector<TextColumns> text_columns(Connection& c);

// Makes the function the checks below use known to `c`.
void register_text_check(Connection& c);

// The first column of `t` holding a value that is not valid UTF-8 text, or
// nothing. The table is read once; only when it holds such a value is each
// column read again to name it.
std::optional<std::string> invalid_text_column(Connection& c, const TextColumns& t);

}  // namespace portability
