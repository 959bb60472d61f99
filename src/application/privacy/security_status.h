#pragma once
#include <cstdint>
#include <string>

#include "common/strict_json.h"

// What every app-lock command answers, and what the start snapshot embeds.
struct SecurityStatusDto {
  bool app_lock_enabled = false;
  bool is_locked = false;
  int64_t auto_lock_minutes = 15;
  bool lock_on_minimize = true;
  int64_t failed_attempts = 0;
  int64_t retry_after_seconds = 0;
  bool secure_storage_available = false;
  std::string locale = "en";
};

ojson to_json(const SecurityStatusDto& s);
