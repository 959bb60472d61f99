// The window's content rules: asset lookup, policy header, bridge permissions,
// the URL opener's allow-list and the "asset:" scheme's directory limit.
#include <gtest/gtest.h>

#include <fstream>

#include "domain/shell/app_config.h"
#include "domain/shell/shell_permissions.h"
#include "domain/shell/url_allowlist.h"
#include "fakes/test_app.h"
#include "infrastructure/assets/asset_server.h"
#include "infrastructure/assets/asset_table.h"

namespace {

// Every path must yield the same body as /index.html: the root, an empty path, a route with and
// without a trailing slash, an unknown file, and a path carrying a query and fragment.
TEST(AssetServer, EveryPathYieldsAtLeastThePage) {
  auto page = serve_app_path("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->content_type, "text/html");
  for (const char* p : {"/", "", "/contacts", "/contacts/", "/no/such/file.js", "/index.html?x=1#y"}) {
    auto r = serve_app_path(p);
    ASSERT_TRUE(r) << p;
    EXPECT_EQ(r->body, page->body) << p;
  }
}

TEST(AssetServer, ServesEveryTableEntryWithItsTypeAndSize) {
  for (size_t i = 0; i < embedded_asset_count(); ++i) {
    const EmbeddedAsset& a = embedded_assets()[i];
    auto r = serve_app_path(a.path);
    ASSERT_TRUE(r) << a.path;
    // Each table entry must be served at the length recorded in its original_size.
    EXPECT_EQ(r->body.size(), a.original_size) << a.path;
    std::string p = a.path;
    const char* expected = p.ends_with(".css")   ? "text/css"
                           : p.ends_with(".js")  ? "text/javascript"
                           : p.ends_with(".png") ? "image/png"
                           : p.ends_with(".html") ? "text/html"
                                                  : nullptr;
    // An extension outside the four listed leaves expected null, so its content type goes
    // unchecked while its size and policy header still are.
    if (expected) {
      EXPECT_EQ(r->content_type, expected) << p;
    }
    // Only responses for .html paths carry a Content-Security-Policy; any other entry must have
    // none.
    EXPECT_EQ(r->content_security_policy.has_value(), p.ends_with(".html")) << p;
  }
}

TEST(AssetServer, PagePolicyListsSelfAndOneHashPerModule) {
  const std::string& csp = page_content_security_policy();
  // rfind with position 0 is a starts-with test: the page policy must begin with the base policy
  // from app_config.
  EXPECT_EQ(csp.rfind(app_config::base_content_security_policy(), 0), 0u);
  EXPECT_NE(csp.find("default-src 'self'; img-src 'self' asset: data:;"), std::string::npos);
  EXPECT_NE(csp.find("connect-src ipc: http://ipc.localhost"), std::string::npos);
  size_t modules = 0;
  for (size_t i = 0; i < embedded_asset_count(); ++i)
    if (std::string(embedded_assets()[i].path).ends_with(".js")) ++modules;
  size_t hashes = 0;
  // Counts each "'sha256-" by restarting the search one past the previous hit; the total must
  // equal the number of .js entries, one hash per module.
  for (size_t pos = csp.find("'sha256-"); pos != std::string::npos; pos = csp.find("'sha256-", pos + 1)) ++hashes;
  EXPECT_EQ(hashes, modules);
  EXPECT_NE(csp.find("; script-src 'self'"), std::string::npos);
  // Known digest of "abc".
  EXPECT_EQ(app_config::csp_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(BridgePermissions, OnlyTheMainFrameOfTheAppOriginMayCall) {
  // app is the only caller that passes, and only for the commands listed as allowed.
  BridgeCaller app{"main", "parlivo://localhost", true};
  struct Case {
    const char* command;
    BridgeCaller caller;
    bool allowed;
  } cases[] = {
      {"list_contacts", app, true},
      {"confirm_app_exit", app, true},
      {"plugin:opener|open_url", app, true},
      {"plugin:window|inner_size", app, true},
      {"plugin:notification|is_permission_granted", app, true},
      {"plugin:window|set_size", app, false},
      {"plugin:window|close", app, false},
      {"plugin:window|hide", app, false},
      {"plugin:dialog|open", app, false},
      {"plugin:autostart|enable", app, false},
      {"plugin:opener|open_path", app, false},
      {"plugin:opener|open_url ", app, false},
      {"list_contacts", {"main", "parlivo://localhost", false}, false},  // a subframe
      {"list_contacts", {"main", "https://evil.example", true}, false},
      {"list_contacts", {"main", "parlivo://localhost.evil", true}, false},
      {"list_contacts", {"other", "parlivo://localhost", true}, false},
      {"plugin:opener|open_url", {"main", "https://evil.example", true}, false},
  };
  // Commands match exactly, so a trailing space is refused; an origin that merely begins with the
  // app's origin is refused; a subframe or another window label is refused even for an allowed
  // command.
  for (const auto& c : cases)
    EXPECT_EQ(bridge_call_allowed(c.command, c.caller), c.allowed)
        << c.command << " from " << c.caller.origin << (c.caller.main_frame ? "" : " (subframe)");
}

// Allowed entries are specific paths, not whole hosts: the bare host and the docs root fail, as do
// plain http, other schemes, an added query, a host with a further suffix and a URL containing a
// space.
TEST(UrlAllowList, OpensOnlyTheListedAddresses) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://developers.facebook.com/docs/whatsapp/cloud-api/get-started#setup", true},
      {"https://developers.facebook.com/docs/whatsapp/cloud-api/support/error-codes/", true},
      {"https://business.facebook.com/settings/whatsapp-business-accounts/123", true},
      {"https://business.facebook.com/wa/manage/message-templates/?waba_id=1", true},
      {"https://developers.facebook.com/apps/", true},
      {"https://parlivo.tolvane.com/guide", true},
      {"https://wa.me/60123456789", true},
      {"https://developers.facebook.com/", false},
      {"https://developers.facebook.com/docs/", false},
      {"http://developers.facebook.com/docs/whatsapp/cloud-api/get-started", false},
      {"mailto:support@parlivo.tolvane.com", false},
      {"tel:+60123456789", false},
      {"https://wa.me/60123456789?text=x", false},
      {"https://parlivo.tolvane.com.evil.net/", false},
      {"https://parlivo.tolvane.com/ x", false},
      {"file:///etc/passwd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_url_allowed(c.url), c.allowed) << c.url;
  // glob_match reads * as any run of characters, including none, so "*" matches the empty string
  // and a subject missing the final literal fails.
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("*", ""));
}

TEST(AttachmentScheme, ServesOnlyFilesUnderTheManagedDirectory) {
  TempDir dir;
  // The tree holds a file whose name has a space, a database outside the root, and a symlink
  // inside the root pointing at that database.
  auto root = dir.path() / "resources" / "attachments";
  std::filesystem::create_directories(root / "templates");
  std::ofstream(root / "templates" / "a b.png") << "png";
  std::ofstream(dir.path() / "parlivo.db") << "db";
  std::filesystem::create_symlink(dir.path() / "parlivo.db", root / "link.db");

  // The path is percent-decoded before lookup, so a%20b.png reaches the file named "a b.png"; both
  // an absolute path under the root and a path relative to it resolve.
  auto inside = resolve_attachment_path(root, (root / "templates" / "a%20b.png").string());
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->filename(), "a b.png");
  EXPECT_TRUE(resolve_attachment_path(root, "templates/a%20b.png"));
  // Refused in turn: a file outside the root, .. segments written plainly or percent-encoded, a
  // symlink leading out, a directory, and a file that does not exist.
  EXPECT_FALSE(resolve_attachment_path(root, (dir.path() / "parlivo.db").string()));
  EXPECT_FALSE(resolve_attachment_path(root, (root / ".." / ".." / "parlivo.db").string()));
  EXPECT_FALSE(resolve_attachment_path(root, (root / "%2e%2e/%2e%2e/parlivo.db").string()));
  EXPECT_FALSE(resolve_attachment_path(root, (root / "link.db").string()));
  EXPECT_FALSE(resolve_attachment_path(root, (root / "templates").string()));
  EXPECT_FALSE(resolve_attachment_path(root, (root / "missing.png").string()));
}

}  // namespace
