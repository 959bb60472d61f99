/*
 * Serves two custom URI schemes to the web view. One answers from embedded application assets with
 * their content type and optional policy header; the other reads files under a root directory
 * stored at registration time. register_app_schemes must run before either scheme is requested,
 * because it sets that root. Both handlers finish through finish_with, and failures go through
 * fail.
 */
#include "shell/app_schemes.h"

#include <fstream>
#include <sstream>

#include "domain/shell/app_config.h"
#include "infrastructure/assets/asset_server.h"

namespace {

// A function-local static that holds the attachments root. It is set by register_app_schemes and
// read by every attachment request.
std::filesystem::path& attachments_root() {
  static std::filesystem::path root;
  return root;
}

void finish_with(WebKitURISchemeRequest* request, std::string body, const std::string& content_type,
                 const std::optional<std::string>& csp) {
  // The body goes on the heap. The stream reads it without copying (its destroy callback does
  // nothing), and the object data ties the string's deletion to the stream's finalization.
  auto* copy = new std::string(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      copy->data(), static_cast<gssize>(copy->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "parlivo-body", copy, [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // nosniff makes the web view keep the declared type instead of guessing from content.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (csp) soup_message_headers_append(headers, "Content-Security-Policy", csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The request has been finished with the response, so the references created here are dropped.
  g_object_unref(response);
  g_object_unref(stream);
}

void fail(WebKitURISchemeRequest* request, const char* message) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

void serve_app(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = serve_app_path(path ? path : "/");
  // An empty result from the asset lookup finishes the request as an error rather than an empty
  // page.
  if (!asset) return fail(request, "damaged asset");
  finish_with(request, std::move(asset->body), asset->content_type, asset->content_security_policy);
}

void serve_attachment(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Whether a path names a file under the root is decided by resolve_attachment_path. A request
  // with no path is checked as an empty string.
  auto file = resolve_attachment_path(attachments_root(), path ? path : "");
  if (!file) return fail(request, "not found");
  std::ifstream in(*file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // A stream that failed without reaching end of file answers "not readable", for example a file
  // that could not be opened.
  if (!in && !in.eof()) return fail(request, "not readable");
  gboolean uncertain = FALSE;
  std::string data = ss.str();
  // The type is guessed from both the file name and the contents. The uncertain flag is not used,
  // and an unknown type becomes application/octet-stream.
  gchar* type = g_content_type_guess(file->c_str(), reinterpret_cast<const guchar*>(data.data()), data.size(),
                                     &uncertain);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string content_type = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(type);
  // Attachments are sent without a Content-Security-Policy header.
  finish_with(request, std::move(data), content_type, std::nullopt);
}

}  // namespace

void register_app_schemes(WebKitWebContext* context, std::filesystem::path attachments_dir) {
  attachments_root() = std::move(attachments_dir);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Both schemes are marked secure and CORS-enabled before their handlers are registered.
  for (const char* scheme : {app_config::kAppScheme, app_config::kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, app_config::kAppScheme, serve_app, nullptr, nullptr);
  webkit_web_context_register_uri_scheme(context, app_config::kAssetScheme, serve_attachment, nullptr, nullptr);
}
