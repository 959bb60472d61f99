#pragma once
#include <memory>
#include <string>

#include "application/core/app_state.h"
#include "common/result.h"
#include "domain/meta_templates/template_service_rules.h"

// What the WhatsApp template operations share beyond the pure rules of
// domain/meta_templates: the transport serving an account and their audit row.
namespace MetaTemplateSyncService {

// The transport of a non-archived account of workspace 'local' (NOT_FOUND
// otherwise); TRANSPORT_UNAVAILABLE "the account adapter is unavailable" when
// no transport serves its type. The connection state is not consulted.
Result<std::shared_ptr<const MessagingTransport>> adapter_for_account(AppState& state, const std::string& account_id);

}  // namespace MetaTemplateSyncService

namespace meta_template_sync {

// One audit row ('local_user', summary "{}") inside the caller's transaction.
void insert_audit(Connection& c, const std::string& event_type, const std::string& entity_type,
                  const std::string& entity_id, int64_t at);

}  // namespace meta_template_sync
