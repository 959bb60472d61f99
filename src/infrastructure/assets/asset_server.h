#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// One answer of the application origin.
struct ServedAsset {
  std::string body;
  std::string content_type;
  std::optional<std::string> content_security_policy;  // set for pages
};

// Serves a path of the application origin from the embedded table: the path,
// then path + ".html", path + "/index.html", and finally the page itself, so
// every path yields at least the page. nullopt only for damaged data.
std::optional<ServedAsset> serve_app_path(std::string_view url_path);

// The Content-Security-Policy header of the page: the window's policy plus a
// script-src of 'self' and the hash of every script module.
const std::string& page_content_security_policy();

// The file an "asset:" URL path names, only when it lies inside `root` (the
// managed attachments directory) after resolving "..", and symbolic links.
std::optional<std::filesystem::path> resolve_attachment_path(const std::filesystem::path& root,
                                                             std::string_view url_path);

std::string percent_decode(std::string_view s);
