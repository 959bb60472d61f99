#pragma once
#include <string>
#include <string_view>

// The compiled-in settings of the desktop window and its content.
namespace app_config {
inline constexpr const char* kProductName = "Parlivo";
inline constexpr const char* kIdentifier = "com.tolvane.parlivo";
inline constexpr const char* kMainWindowLabel = "main";
inline constexpr int kWindowWidth = 1440, kWindowHeight = 900;
inline constexpr int kMinWidth = 1080, kMinHeight = 700;

// The application origin: the custom scheme the embedded interface is served
// from, and the scheme of files in the managed attachments directory.
inline constexpr const char* kAppScheme = "parlivo";
inline constexpr const char* kAppOrigin = "parlivo://localhost";
inline constexpr const char* kAssetScheme = "asset";
// The origin the bridge's messages are delivered to (not a network address).
inline constexpr const char* kIpcOrigin = "http://ipc.localhost";

// The policy given to the window; the page's header extends it (see page_csp).
std::string base_content_security_policy();
// "'sha256-<base64>'" of some bytes.
std::string csp_hash_source(std::string_view bytes);
}  // namespace app_config
