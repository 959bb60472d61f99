#pragma once
#include "app/app_state.h"
#include "application/service/preferences.h"

namespace ApplicationService {
Result<Preferences> save_preferences(AppState& state, const Preferences& prefs);
}
