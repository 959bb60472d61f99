#pragma once
#include <string>

#include "application/consent/consent_dto.h"
#include "infrastructure/database/sqlite.h"

// Column lists and row readers for the consent record and suppression results.
// Each query selects from `consent_records cr` / `suppression_entries se`
// joined to the account `ma` and left-joined to the contact `ct`.

extern const char* const kConsentRecordSelect;
extern const char* const kSuppressionSelect;

ConsentRecordDto read_consent_record(const Statement& st);
SuppressionEntryDto read_suppression(const Statement& st);
