#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "infrastructure/meta_cloud/graph_client.h"

// Reading Graph API answers and mapping their failures to AppError.
namespace meta_cloud {

struct MetaApiError {
  std::optional<int64_t> code;
  std::optional<int64_t> error_subcode;
  std::optional<std::string> details;     // error_data.details
  std::optional<std::string> fbtrace_id;
};

// Drops control characters (below U+0020, U+007F..U+009F), turns "|" into ";",
// keeps at most `max_chars` characters, then trims.
std::string sanitize_provider_detail(std::string_view text, std::size_t max_chars);

AppError map_meta_error(long status, const std::optional<MetaApiError>& error);
// A request that produced no response at all.
AppError map_request_error(GraphExchange::Failure failure);

// The envelope of a non-2xx body; nullopt when it is not one.
std::optional<MetaApiError> decode_error_envelope(const std::string& body);

// The common reading of an answer: size cap (before the status), read errors,
// failures before a response, non-2xx mapping; for a 2xx answer the body as
// JSON, or "META_RESPONSE_INVALID" when it is not JSON. The caller decodes
// its record and reports a mismatch with response_invalid().
Result<nlohmann::json> read_meta_response(const GraphExchange& ex);
AppError response_invalid();

// Helpers for decoding success records: a required member of the given type.
const nlohmann::json* required_string(const nlohmann::json& obj, const char* key);
bool optional_member_ok(const nlohmann::json& obj, const char* key, nlohmann::json::value_t type);

}  // namespace meta_cloud
