#pragma once
#include "application/core/app_state.h"
#include "common/result.h"
#include "infrastructure/meta_cloud/meta_cloud_transport.h"

// Builds the transport registry [WhatsApp Cloud, placeholder] with the
// managed attachments directory and the shared secret store, keeps it in the
// state, and lets the start snapshot read accounts and the account context.
Result<void> install_messaging(AppState& state, GraphBase base = graph_base_from_environment(),
                               GraphLimits limits = {});
