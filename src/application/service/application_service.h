/*
 * Declares the entry point that validates, applies and stores preferences.
 */
#pragma once
#include "application/core/app_state.h"
#include "application/service/preferences.h"

namespace ApplicationService {
Result<Preferences> save_preferences(AppState& state, const Preferences& prefs);
}
