#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>

// Registers the application origin ("parlivo:", the embedded interface with
// its policy header) and "asset:" (files of the managed attachments directory
// only) on the web context.
void register_app_schemes(WebKitWebContext* context, std::filesystem::path attachments_dir);
