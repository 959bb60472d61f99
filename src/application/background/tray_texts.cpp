/*
 * Holds the tray and close-notification texts for three languages as static tables, picks one by
 * exact locale match, and fills a count into a pattern.
 */
#include "application/background/tray_texts.h"

namespace {
// Each table lists its texts in the field order of TrayTexts; static storage keeps the references
// returned below valid for the whole run.
const TrayTexts kEnglish{"Open Parlivo",
                         "Background jobs: {n} active",
                         "Background jobs: idle",
                         "Quit Parlivo",
                         "Parlivo · {n} active background jobs",
                         "Parlivo is still running",
                         "{n} durable jobs remain active. Use the tray menu to quit explicitly."};
const TrayTexts kChinese{"打开 Parlivo",
                         "后台任务：{n} 个进行中",
                         "后台任务：空闲",
                         "退出 Parlivo",
                         "Parlivo · {n} 个进行中的后台任务",
                         "Parlivo 仍在后台运行",
                         "{n} 个持久任务仍在进行。请从托盘菜单明确退出。"};
const TrayTexts kMalay{"Buka Parlivo",
                       "Kerja latar: {n} aktif",
                       "Kerja latar: melahu",
                       "Keluar Parlivo",
                       "Parlivo · {n} kerja latar aktif",
                       "Parlivo masih berjalan di latar",
                       "{n} kerja tahan lama masih aktif. Keluar secara jelas daripada menu dulang."};
}  // namespace

// Any other value, including "zh" or "ms" alone, gets English.
const TrayTexts& tray_texts_for(const std::string& locale) {
  if (locale == "zh-CN") return kChinese;
  if (locale == "ms-MY") return kMalay;
  return kEnglish;
}

// Only the first {n} is replaced: "{n} active" with 3 gives "3 active", and a pattern without {n}
// comes back unchanged.
std::string with_count(const char* pattern, int64_t n) {
  std::string s = pattern;
  auto pos = s.find("{n}");
  if (pos != std::string::npos) s.replace(pos, 3, std::to_string(n));
  return s;
}
