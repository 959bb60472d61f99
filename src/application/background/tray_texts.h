#pragma once
#include <string>

// The tray and close-notification texts of one language.
struct TrayTexts {
  const char* open;
  const char* status_active;  // {n} is replaced by the count
  const char* status_idle;
  const char* quit;
  const char* tooltip;
  const char* notification_title;
  const char* notification_body;
};

// "zh-CN" and "ms-MY" by exact match; English otherwise.
const TrayTexts& tray_texts_for(const std::string& locale);
std::string with_count(const char* pattern, int64_t n);
