/*
 * Builds the localized title and body of an app notification. `pick` chooses a title/body pair by
 * locale and event type, and `notification_texts` then fills the body's placeholders with the
 * notification's counts and campaign name.
 */
#include "application/notifications/notification_service.h"

namespace {

struct Texts {
  const char* title;
  const char* body;  // {name}, {ok}, {failed}
};

const Texts& pick(const std::string& event, const std::string& locale) {
  static const Texts en[] = {
      {"Campaign starts in 1 minute", "\u201C{name}\u201D will start sending in about one minute."},
      {"Campaign sending started", "\u201C{name}\u201D is now sending."},
      {"Campaign completed", "\u201C{name}\u201D finished: {ok} completed, {failed} failed."},
      {"Campaign failed", "\u201C{name}\u201D could not finish. Open the campaign report for details."},
  };
  static const Texts ms[] = {
      {"Kempen bermula dalam 1 minit", "\u201C{name}\u201D akan mula menghantar dalam kira-kira satu minit."},
      {"Penghantaran kempen bermula", "\u201C{name}\u201D sedang dihantar."},
      {"Kempen selesai", "\u201C{name}\u201D selesai: {ok} lengkap, {failed} gagal."},
      {"Kempen gagal", "\u201C{name}\u201D tidak dapat diselesaikan. Buka laporan kempen untuk butiran."},
  };
  static const Texts zh[] = {
      {"营销活动将在 1 分钟后开始", "\u201C{name}\u201D将在大约一分钟后开始发送。"},
      {"营销活动已开始发送", "\u201C{name}\u201D正在发送。"},
      {"营销活动已完成", "\u201C{name}\u201D已完成：{ok} 条完成，{failed} 条失败。"},
      {"营销活动失败", "\u201C{name}\u201D未能完成。请打开营销活动报告查看详情。"},
  };
  // Only the exact strings "zh-CN" and "ms-MY" select those tables. Any other locale, such as "zh"
  // or "ms", gets English.
  const Texts* table = locale == "zh-CN" ? zh : locale == "ms-MY" ? ms : en;
  if (event == "campaign_scheduled_reminder") return table[0];
  if (event == "campaign_started") return table[1];
  if (event == "campaign_completed") return table[2];
  // Any event type not matched above, including an empty one, gets the failure text at index 3.
  return table[3];
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // expanded again. For example, replacing "{ok}" with "{ok}!" ends after one pass.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

}  // namespace

std::pair<std::string, std::string> notification_texts(const AppNotificationDto& n, const std::string& locale) {
  const Texts& t = pick(n.event_type, locale);
  std::string body = t.body;
  // Counts first: a campaign name may itself contain "{ok}".
  replace_all(body, "{ok}", std::to_string(n.successful_count));
  replace_all(body, "{failed}", std::to_string(n.failed_count));
  // The name is substituted last. Because the scan skips past inserted text, a name containing
  // "{name}" is also left as typed.
  replace_all(body, "{name}", n.campaign_name);
  return {t.title, body};
}
