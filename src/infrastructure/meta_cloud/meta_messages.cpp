// Text and media messages, and the pieces every message send shares.
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>

#include "common/unicode_text.h"
#include "infrastructure/meta_cloud/meta_cloud_transport.h"
#include "infrastructure/meta_cloud/meta_response.h"

using nlohmann::json;
using nlohmann::ordered_json;
namespace fs = std::filesystem;

namespace meta_cloud {

// After trim_unicode_view, one leading '+' is dropped and the rest must be 7 to 20 ASCII digits.
// For example, " +12345678 " gives "12345678", while an inner space, a dash or a second '+' fails.
Result<std::string> normalize_destination(const std::string& destination) {
  std::string_view d = trim_unicode_view(destination);
  if (!d.empty() && d.front() == '+') d.remove_prefix(1);
  bool ok = d.size() >= 7 && d.size() <= 20;
  for (char c : d) ok = ok && c >= '0' && c <= '9';
  if (!ok) return AppError::validation("the WhatsApp destination must be an international phone number");
  return std::string(d);
}

namespace {
// One row per accepted pair of attachment kind and MIME type. Each row holds its byte cap, the
// message type sent, whether a caption may go with it and whether the message is flagged as voice.
struct MediaRow {
  const char* kind;
  const char* mime;
  int64_t max_bytes;
  const char* type;
  bool caption;
  bool voice;
};
constexpr int64_t kMiB = 1'048'576;
// image/webp under kind "image" is sent as a sticker with a 102,400-byte cap, and audio/ogg is the
// only row flagged voice. Each kind and MIME pair appears once, so a lookup matches at most one
// row.
constexpr std::array<MediaRow, 18> kMediaRules = {{
    {"image", "image/jpeg", 5 * kMiB, "image", true, false},
    {"image", "image/png", 5 * kMiB, "image", true, false},
    {"image", "image/webp", 102'400, "sticker", false, false},
    {"video", "video/mp4", 16 * kMiB, "video", true, false},
    {"video", "video/3gpp", 16 * kMiB, "video", true, false},
    {"voice", "audio/aac", 16 * kMiB, "audio", false, false},
    {"voice", "audio/mp4", 16 * kMiB, "audio", false, false},
    {"voice", "audio/amr", 16 * kMiB, "audio", false, false},
    {"voice", "audio/mpeg", 16 * kMiB, "audio", false, false},
    {"voice", "audio/ogg", 16 * kMiB, "audio", false, true},
    {"document", "text/plain", 100 * kMiB, "document", true, false},
    {"document", "application/pdf", 100 * kMiB, "document", true, false},
    {"document", "application/msword", 100 * kMiB, "document", true, false},
    {"document", "application/vnd.ms-excel", 100 * kMiB, "document", true, false},
    {"document", "application/vnd.ms-powerpoint", 100 * kMiB, "document", true, false},
    {"document", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", 100 * kMiB, "document",
     true, false},
    {"document", "application/vnd.openxmlformats-officedocument.presentationml.presentation", 100 * kMiB,
     "document", true, false},
    {"document", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 100 * kMiB, "document", true,
     false},
}};

// Closes only a non-null handle. In upload_media the file stays open until the function returns,
// which is after the request streaming it has completed.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// HTTP token characters: letters, digits and the listed punctuation, but no space, '/', ';' or
// control character.
bool is_tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}
}  // namespace

// Needs a type and a subtype made of token characters around one '/'. Anything after must start
// with ';' and hold only printable ASCII, without parsing parameter names. So "text/plain;
// charset=utf-8" passes, while "text/", "text/plain " and any value holding CR or LF fail.
bool is_valid_content_type(const std::string& mime) {
  size_t i = 0;
  auto token = [&] {
    size_t start = i;
    while (i < mime.size() && is_tchar(mime[i])) ++i;
    return i > start;
  };
  if (!token() || i >= mime.size() || mime[i] != '/') return false;
  ++i;
  if (!token()) return false;
  if (i == mime.size()) return true;
  // Parameters: ";" then printable ASCII only.
  if (mime[i] != ';') return false;
  for (; i < mime.size(); ++i)
    if (static_cast<unsigned char>(mime[i]) < 0x20 || static_cast<unsigned char>(mime[i]) > 0x7e) return false;
  return true;
}

// Checks run in order: filename and size metadata, caption length, table lookup with size cap,
// then the caption ban. A 6 MiB image/jpeg matches its row but exceeds 5 * 1,048,576 = 5,242,880
// bytes, so it gets the unsupported-media code rather than a validation error.
Result<MediaRule> validate_outbound_media(const OutboundAttachment& a, const std::string& caption) {
  if (is_blank(a.original_filename) || count_chars(a.original_filename) >= 256 || a.byte_size <= 0)
    return AppError::validation("the attachment metadata is invalid");
  if (count_chars(caption) > 1024) return AppError::validation("media captions are limited to 1024 characters");
  const MediaRow* row = nullptr;
  for (const auto& r : kMediaRules)
    if (a.kind == r.kind && a.mime_type == r.mime) row = &r;
  if (!row || a.byte_size > row->max_bytes)
    return AppError::transport_unavailable("META_MEDIA_TYPE_OR_SIZE_UNSUPPORTED");
  std::string type = row->type;
  // The ban goes by the sent type, so any caption on a webp image or on audio of any listed format
  // is refused.
  if ((type == "sticker" || type == "audio") && !caption.empty())
    return AppError::validation("voice and sticker messages cannot include a caption");
  return MediaRule{type, row->caption, row->voice};
}

// Lexical checks reject absolute or rooted paths, any ".." component and a leading ".". Root and
// file are then canonicalised, which follows symbolic links and fails with a filesystem error if
// either does not exist. The real file must lie strictly below the real root, be a regular file
// and still have the imported byte_size.
Result<fs::path> attachment_path(const fs::path& root, const OutboundAttachment& a) {
  auto outside = [] { return AppError::validation("the attachment path is outside managed storage"); };
  fs::path rel(a.safe_relative_path);
  if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return outside();
  bool first = true;
  for (const auto& part : rel) {
    if (part == "..") return outside();
    if (first && part == ".") return outside();
    first = false;
  }
  std::error_code ec;
  fs::path dir = fs::canonical(root, ec);
  if (ec) return AppError::filesystem(ec.message());
  fs::path file = fs::canonical(dir / rel, ec);
  if (ec) return AppError::filesystem(ec.message());
  // Compares path components, not text. "/data/att2/x" is not under "/data/att" because "att2"
  // differs from "att", and a link resolving to "/etc/x" stops matching at "etc".
  auto [d_end, f_it] = std::mismatch(dir.begin(), dir.end(), file.begin(), file.end());
  if (d_end != dir.end() || file == dir) return outside();
  if (!fs::is_regular_file(file, ec)) return outside();
  auto size = fs::file_size(file, ec);
  if (ec) return AppError::filesystem(ec.message());
  // A negative byte_size is compared as 0.
  int64_t expected = a.byte_size < 0 ? 0 : a.byte_size;
  if (static_cast<int64_t>(size) != expected)
    return AppError::validation("the attachment size changed after it was imported");
  return file;
}

}  // namespace meta_cloud

using namespace meta_cloud;

// The stored ID and version are validated because they become path segments, as in
// "v12.3/123456789012345/messages" resolved against the base.
Result<std::string> MetaCloudTransport::messages_url(const StoredMetaCredentials& creds) const {
  PV_TRY_VOID(validate_identifier(creds.phone_number_id, "phone-number"));
  PV_TRY_VOID(validate_graph_version(creds.graph_api_version));
  auto url = resolve(creds.graph_api_version + "/" + creds.phone_number_id + "/messages");
  if (!url) return AppError::internal("the Meta message URL is invalid");
  return *url;
}

Result<SendReceipt> MetaCloudTransport::send_payload(const StoredMetaCredentials& creds, const ordered_json& payload) const {
  auto url = PV_TRY(messages_url(creds));
  GraphRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.json_body = payload.dump();
  GraphExchange ex = send(std::move(req), creds);
  // A 2xx answer means WhatsApp may have taken the message even when its body
  // is unusable (unreadable, over the cap, not JSON, no message id): that is an
  // ambiguous receipt, never a rejection, so delivery does not send it twice.
  bool accepted = ex.status >= 200 && ex.status <= 299 &&
                  (ex.failure == GraphExchange::Failure::None || ex.failure == GraphExchange::Failure::TooLarge ||
                   ex.failure == GraphExchange::Failure::ReadError);
  if (accepted) {
    if (ex.failure != GraphExchange::Failure::None) return SendReceipt{std::nullopt, true};
    // A definite receipt needs messages[0].id as a non-empty string. Every other shape of a 2xx
    // answer, including an empty messages array, is reported as ambiguous.
    auto body = json::parse(ex.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return SendReceipt{std::nullopt, true};
    auto msgs = body.find("messages");
    if (msgs == body.end() || !msgs->is_array() || msgs->empty() || !(*msgs)[0].is_object())
      return SendReceipt{std::nullopt, true};
    const json* id = required_string((*msgs)[0], "id");
    if (!id || id->get_ref<const std::string&>().empty()) return SendReceipt{std::nullopt, true};
    return SendReceipt{id->get<std::string>(), false};
  }
  PV_TRY(read_meta_response(ex));
  return response_invalid();  // not reached: only 2xx answers read successfully
}

// Credentials load first, so an unconfigured account reports auth_required before any destination
// or body error. The body length is measured with count_chars and must be 1 to 4096, and link
// previews are turned off.
Result<SendReceipt> MetaCloudTransport::send_text(const SendTextRequest& r) const {
  auto creds = PV_TRY(load_credentials(r.account_id));
  auto to = PV_TRY(normalize_destination(r.destination));
  size_t n = count_chars(r.body);
  if (n < 1 || n > 4096) return AppError::validation("Meta text messages must contain 1 to 4096 characters");
  ordered_json body{{"messaging_product", "whatsapp"},
                    {"recipient_type", "individual"},
                    {"to", to},
                    {"type", "text"},
                    {"text", ordered_json{{"preview_url", false}, {"body", r.body}}}};
  return send_payload(creds, body);
}

// Everything is validated before upload_media, so a rejected attachment is never uploaded, and the
// returned media ID is then referenced from the message. A PDF carries its original filename, a
// video carries a caption such as "Hi", and audio/ogg adds voice: true.
Result<SendReceipt> MetaCloudTransport::send_media(const SendMediaRequest& r) const {
  auto creds = PV_TRY(load_credentials(r.account_id));
  auto to = PV_TRY(normalize_destination(r.destination));
  auto rule = PV_TRY(validate_outbound_media(r.attachment, r.caption));
  auto media_id = PV_TRY(upload_media(creds, r.attachment));
  ordered_json media{{"id", media_id}};
  if (rule.message_type == "document") media["filename"] = r.attachment.original_filename;
  if (rule.caption_allowed && !r.caption.empty()) media["caption"] = r.caption;
  if (rule.voice) media["voice"] = true;
  ordered_json body{{"messaging_product", "whatsapp"},
                    {"recipient_type", "individual"},
                    {"to", to},
                    {"type", rule.message_type},
                    {rule.message_type, media}};
  return send_payload(creds, body);
}

// Resolves and opens the file first, then checks size, MIME text, ID and version. The open FILE is
// streamed as a multipart form with the declared byte_size, which attachment_path has already
// matched to the file on disk.
Result<std::string> MetaCloudTransport::upload_media(const StoredMetaCredentials& creds,
                                                     const OutboundAttachment& a) const {
  auto path = PV_TRY(attachment_path(attachment_root_, a));
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return AppError::filesystem(std::error_code(errno, std::generic_category()).message());
  if (a.byte_size < 0) return AppError::validation("the attachment size is invalid");
  if (!is_valid_content_type(a.mime_type)) return AppError::validation("the attachment MIME type is invalid");
  PV_TRY_VOID(validate_identifier(creds.phone_number_id, "phone-number"));
  PV_TRY_VOID(validate_graph_version(creds.graph_api_version));
  auto url = resolve(creds.graph_api_version + "/" + creds.phone_number_id + "/media");
  if (!url) return AppError::internal("the Meta media URL is invalid");
  GraphRequest req;
  req.method = "POST";
  req.url = *url;
  req.media_form = StreamedFile{f.get(), a.byte_size, a.original_filename, a.mime_type};
  auto body = PV_TRY(read_meta_response(send(std::move(req), creds)));
  // The answer must carry a string "id". A missing or non-string one is an invalid response, while
  // a blank one gets its own transport code.
  const json* id = required_string(body, "id");
  if (!id) return response_invalid();
  if (is_blank(id->get_ref<const std::string&>()))
    return AppError::transport_unavailable("META_RESPONSE_MISSING_MEDIA_ID");
  return id->get<std::string>();
}
