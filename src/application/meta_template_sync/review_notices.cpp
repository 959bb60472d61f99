/*
 * Builds the title and body of a review notice in Simplified Chinese, Malay or English, and sends
 * one desktop notice per change when the user's preferences allow it. Any status other than
 * "APPROVED" gets the rejection wording.
 */
#include "application/meta_template_sync/meta_template_sync_service.h"
#include "application/service/preferences.h"

namespace meta_template_sync {

std::pair<std::string, std::string> review_notice_texts(const std::string& locale, const TemplateStatusChange& change) {
  bool approved = change.status == "APPROVED";
  const std::string& n = change.name;
  if (locale == "zh-CN") {
    if (approved) return {"Meta 模板已批准", "模板\u201C" + n + "\u201D已通过 Meta 审核。"};
    return {"Meta 模板已拒绝", "模板\u201C" + n + "\u201D未通过 Meta 审核。请在 Meta 模板管理工具中查看详情。"};
  }
  if (locale == "ms-MY") {
    if (approved) return {"Templat Meta diluluskan", "Templat \"" + n + "\" telah diluluskan oleh Meta."};
    return {"Templat Meta ditolak",
            "Templat \"" + n + "\" telah ditolak oleh Meta. Semak butiran dalam pengurus templat Meta."};
  }
  if (approved) return {"Meta template approved", "Template \"" + n + "\" was approved by Meta."};
  return {"Meta template rejected",
          "Template \"" + n + "\" was rejected by Meta. Review the details in Meta Template Manager."};
}

}  // namespace meta_template_sync

namespace MetaTemplateSyncService {

void notify_status_changes(AppState& state, const std::vector<TemplateStatusChange>& changes) {
  if (changes.empty()) return;
  // If the preferences cannot be read, every notice is skipped without reporting an error.
  auto prefs = state.db.with([](Connection& c) { return read_preferences(c); });
  if (!prefs.ok() || !prefs.value().notifications) return;
  for (const auto& change : changes) {
    auto [title, body] = meta_template_sync::review_notice_texts(prefs.value().locale, change);
    (void)state.platform->send_local_notification(title, body);
  }
}

}  // namespace MetaTemplateSyncService
