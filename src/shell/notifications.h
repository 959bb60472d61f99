#pragma once
#include <string>

#include "domain/platform/secure_secret_store.h"

// Desktop notifications through libnotify. Safe to call from any thread.
void init_notifications();
PortResult<PortOk> send_desktop_notification(const std::string& title, const std::string& body);
