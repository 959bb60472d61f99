/*
 * Finds the messaging transport that serves an account from the account's stored transport_type.
 * Forwards the meta_template_sync audit helper to TemplateService::insert_audit, so both services
 * write audit rows in one way.
 */
#include "application/templates/meta_template_support.h"

#include "application/templates/template_service.h"

namespace MetaTemplateSyncService {

Result<std::shared_ptr<const MessagingTransport>> adapter_for_account(AppState& state, const std::string& account_id) {
  auto type = PV_TRY(state.db.with([&](Connection& c) -> Result<std::string> {
    auto t = c.scalar_text(
        "SELECT transport_type FROM messaging_accounts WHERE id=?1 AND workspace_id='local' AND archived_at IS NULL",
        account_id);
    if (!t) return AppError::not_found();
    return *t;
  }));
  // A type with no adapter becomes TRANSPORT_UNAVAILABLE instead of a null pointer inside a
  // successful result.
  auto transport = state.transports->adapter(type);
  if (!transport) return AppError::transport_unavailable("the account adapter is unavailable");
  return transport;
}

}  // namespace MetaTemplateSyncService

namespace meta_template_sync {

void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_type,
                  const std::string& entity_id, int64_t at) {
  TemplateService::insert_audit(c, event_type, entity_type, entity_id, at);
}

}  // namespace meta_template_sync
