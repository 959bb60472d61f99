#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "infrastructure/database/sqlite.h"

// Plain rows for tests of the readers of the contact book, written without
// going through the contact services.
struct ContactRow {
  std::string id;
  std::string display_name;
  std::optional<std::string> company = std::nullopt;
  int64_t at = 1'765'000'000'000;
  bool archived = false;
  bool trashed = false;
  std::string consent_state = "unknown";
};

void insert_contact(Connection& c, const ContactRow& row);
void insert_phone(Connection& c, const std::string& id, const std::string& contact_id, const std::string& raw,
                  bool primary, int64_t created_at);
// A messaging account (the owner of consent records and campaigns).
void insert_account(Connection& c, const std::string& id, int64_t at);
