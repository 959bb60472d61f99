/*
 * Serves the embedded interface assets for the application scheme and resolves attachment URLs to
 * files under a root folder. serve_app_path removes the query and fragment, percent-decodes the
 * path, tries fallback paths and attaches the page policy to HTML responses. That policy is
 * computed once and adds a SHA-256 source for each embedded script it can read.
 * resolve_attachment_path canonicalises both the root and the target and accepts only a regular
 * file inside the root.
 */
#include "infrastructure/assets/asset_server.h"

#include <mutex>

#include "domain/shell/app_config.h"
#include "infrastructure/assets/asset_table.h"

namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string content_type_for(std::string_view path, const std::string& body) {
  if (ends_with(path, ".html")) return "text/html";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".js")) return "text/javascript";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  // Known extensions are tried first; otherwise the type is sniffed from the leading PNG, JPEG or
  // WOFF2 signature bytes, falling back to a generic binary type.
  if (body.size() >= 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return "image/png";
  if (body.size() >= 3 && body.compare(0, 3, "\xff\xd8\xff") == 0) return "image/jpeg";
  if (body.size() >= 4 && body.compare(0, 4, "wOF2") == 0) return "font/woff2";
  return "application/octet-stream";
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" is decoded only when two hex digits follow it, so "%4" at the end or "%zz" is copied
    // literally. Note that "%2F" decodes to "/", adding a path separator.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

const std::string& page_content_security_policy() {
  static std::once_flag once;
  static std::string policy;
  // call_once computes the policy a single time, even under concurrent first calls, and every
  // caller gets a reference to the same string.
  std::call_once(once, [] {
    std::string script_src = "script-src 'self'";
    for (std::size_t i = 0; i < embedded_asset_count(); ++i) {
      const EmbeddedAsset& a = embedded_assets()[i];
      if (!ends_with(a.path, ".js")) continue;
      // A script for which asset_contents gives no value gets no hash source.
      if (auto bytes = asset_contents(a)) script_src += " " + app_config::csp_hash_source(*bytes);
    }
    policy = app_config::base_content_security_policy() + "; " + script_src;
  });
  return policy;
}

std::optional<ServedAsset> serve_app_path(std::string_view url_path) {
  auto cut = url_path.find_first_of("?#");
  if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  std::string path = percent_decode(url_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "/index.html";
  if (path.front() != '/') path.insert(path.begin(), '/');
  const EmbeddedAsset* asset = nullptr;
  // Example: "/settings/" becomes "/settings", then "/settings", "/settings.html",
  // "/settings/index.html" and finally "/index.html" are tried, so unknown paths fall back to the
  // index page.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if ((asset = find_asset(candidate))) break;
  }
  if (!asset) return std::nullopt;
  auto body = asset_contents(*asset);
  if (!body) return std::nullopt;
  ServedAsset out;
  out.content_type = content_type_for(asset->path, *body);
  if (out.content_type == "text/html") out.content_security_policy = page_content_security_policy();
  out.body = std::move(*body);
  return out;
}

std::optional<std::filesystem::path> resolve_attachment_path(const std::filesystem::path& root,
                                                             std::string_view url_path) {
  namespace fs = std::filesystem;
  auto cut = url_path.find_first_of("?#");
  if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  std::string decoded = percent_decode(url_path);
  if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  // The root is canonicalised too, so the relative comparison below still works when the root is
  // reached through a link.
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  fs::path target = fs::path(decoded);
  // An absolute decoded path is kept as it is and passes only if it resolves inside the root.
  if (target.is_relative()) target = base / target;
  fs::path real = fs::canonical(target, ec);  // resolves "..", "." and links; fails when absent
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  auto rel = real.lexically_relative(base);
  // A leading ".." means the file lies outside the root; for example, root /data/att and real path
  // /data/other.png give "../other.png".
  if (rel.empty() || *rel.begin() == ".." || rel.is_absolute()) return std::nullopt;
  return real;
}
