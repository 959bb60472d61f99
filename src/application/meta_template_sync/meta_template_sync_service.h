#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "application/core/app_state.h"
#include "application/templates/template_types.h"
#include "common/result.h"
#include "common/strict_json.h"

struct SyncMetaTemplatesInput {
  std::string account_id;
};

struct MetaTemplateSyncResult {
  uint32_t imported = 0;
  uint32_t updated = 0;
  uint32_t unavailable = 0;
  uint32_t total = 0;
  int64_t synced_at = 0;
};
ojson to_json(const MetaTemplateSyncResult& r);

struct SubmitMetaTemplateInput {
  std::string account_id;
  std::optional<std::string> app_id;
  SaveReplyTemplateInput template_input;
};

struct UpdateTemplateMappingInput {
  std::string id;
  ojson meta_template_config;
  std::optional<std::string> attachment_id;  // none: unchanged; blank: removed
};

// A review result found by a run: a stored "PENDING" that Meta now lists as
// "APPROVED" or "REJECTED".
struct TemplateStatusChange {
  std::string name;
  std::string status;
};

// Keeps the local templates in step with the WhatsApp templates of an
// account. Every operation calls the account's transport with no lock held
// and writes in transactions of its own.
namespace MetaTemplateSyncService {

// Imports, refreshes and marks missing the account's templates in one
// transaction, then reports review results on the desktop.
Result<MetaTemplateSyncResult> sync(AppState& state, const SyncMetaTemplatesInput& input);

// Sends one template to Meta for review (or as an edit of its linked
// template) and links the saved template to Meta's answer. Every local
// precondition is checked before the remote call.
Result<ReplyTemplateDto> submit(AppState& state, const SubmitMetaTemplateInput& input);

// Fills the mapping values of the stored configuration (body parameters,
// header parameter, buttons) and the media header's attachment; never changes
// the configuration's structure.
Result<ReplyTemplateDto> update_mapping(AppState& state, const UpdateTemplateMappingInput& input);

// Deletes a template at Meta when it is linked there, then locally.
Result<void> delete_template(AppState& state, const std::string& id, bool confirmed);

// Desktop notices of review results in the user's language, when the user
// has switched notifications on. Never fails.
void notify_status_changes(AppState& state, const std::vector<TemplateStatusChange>& changes);

}  // namespace MetaTemplateSyncService

namespace meta_template_sync {
// Marks "DELETED" every linked template of the account whose Meta id is not
// among the listed ones, inside the caller's transaction; gives their number.
// Throws DbError / AppFailure.
uint32_t mark_missing_remote_templates(Connection& c, const std::string& account_id,
                                       const std::unordered_set<std::string>& listed, int64_t now);
// A stored configuration text read as a template configuration: absent keys
// take the campaign default (parameter format "numbered", header "none", no
// parameters or buttons, empty footer); other keys are skipped; a repeated key
// or a value of the wrong type makes it unreadable (nullopt).
std::optional<ojson> read_stored_meta_config(const std::string& text);

// The title and body of a review notice for a locale ("zh-CN", "ms-MY", else English).
std::pair<std::string, std::string> review_notice_texts(const std::string& locale, const TemplateStatusChange& change);
}  // namespace meta_template_sync
