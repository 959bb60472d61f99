/*
 * Builds the window's base content security policy and its hash sources: a SHA-256 digest of the
 * bytes, computed with libsodium and Base64-encoded with the standard alphabet and padding.
 */
#include "domain/shell/app_config.h"

#include <sodium.h>


namespace app_config {

std::string base_content_security_policy() {
  return std::string(
             "default-src 'self'; img-src 'self' asset: data:; media-src 'self' asset: data: blob:; "
             "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc:") +
         " " + kIpcOrigin;
}

std::string csp_hash_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The size from sodium_base64_ENCODED_LEN includes the terminating NUL that sodium_bin2base64
  // writes, so b64 can be appended as a C string.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

}  // namespace app_config
