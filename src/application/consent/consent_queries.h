#pragma once
#include <string>

#include "application/consent/consent_dto.h"
#include "infrastructure/database/sqlite.h"

// Queries and row readers for the consent record and suppression results.
// `rows` is the table, or a subquery over it, read as `cr` / `se`; it is
// joined to the account `ma` and left-joined to the contact `ct`.

std::string consent_record_select(const std::string& rows);
std::string suppression_select(const std::string& rows);

ConsentRecordDto read_consent_record(const Statement& st);
SuppressionEntryDto read_suppression(const Statement& st);
