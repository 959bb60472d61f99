#pragma once
#include <cstdint>
#include <string>

#include "infrastructure/database/sqlite.h"

// Rows of one import that would create contacts with the same e-mail. The
// first row that writes an e-mail (creates its contact, or updates an existing
// contact with it) keeps it; a later row that would create a contact with it
// could not be written, so it is a duplicate of that row. A row that writes
// nothing (an existing contact skipped) holds no e-mail for the rows after it.
namespace imports {

inline constexpr const char* kDuplicateEmailCode = "DUPLICATE_EMAIL_IN_FILE";

// The e-mail as the existing-contact lookup compares it: SQLite's trim()
// (spaces) and lower() (ASCII letters). Empty for an e-mail of spaces only.
std::string email_key(const std::string& email);

// Classifies again, in row order, the session's rows that carry the e-mail
// `key` after a row's resolution changed: a ready row becomes a duplicate of
// the first earlier row that now writes the e-mail, a duplicate whose earlier
// rows no longer write it becomes ready to create, and the session's counts
// follow. Runs inside the caller's transaction.
void reclassify_email_twins(Connection& c, const std::string& session_id, const std::string& key, int64_t now);

}  // namespace imports
