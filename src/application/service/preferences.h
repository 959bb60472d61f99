#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"
#include "infrastructure/database/sqlite.h"

// The nine user settings, stored as one JSON object under app_settings "preferences".
struct Preferences {
  std::string locale = "en";
  std::string theme = "system";
  std::string currency = "MYR";
  bool notifications = false;
  std::string unknown_consent_policy = "exclude";
  std::string date_format = "system";
  std::string attachment_download_policy = "manual";
  bool launch_at_startup = false;
  std::string close_behavior = "tray";
};

nlohmann::ordered_json to_json(const Preferences& p);
// Reads an object: missing keys take defaults, unknown keys are ignored, a
// wrongly typed value is an error (returned as the reader's message).
Result<Preferences> preferences_from_json(const nlohmann::ordered_json& j, std::string* message);

// Caller holds the connection mutex. Throws DbError / AppFailure.
Preferences read_preferences(Connection& c);
// The first refused value's message, or empty when all values are allowed.
std::string validate_preferences(const Preferences& p);
