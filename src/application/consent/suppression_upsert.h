#pragma once
#include <optional>
#include <string>

#include "infrastructure/database/sqlite.h"

// The one write path onto the suppression list. Runs inside the caller's
// transaction and lock (throws). Afterwards exactly one active row exists for
// (account, destination) with the given reason, source and time; the contact
// is replaced only when one is given. Returns the entry's id, which is kept
// when the pair was already listed (active or reversed).
std::string ensure_suppression(Connection& c, const std::string& account_id,
                               const std::optional<std::string>& contact_id, const std::string& destination,
                               const std::string& reason, const std::string& source, int64_t at);
