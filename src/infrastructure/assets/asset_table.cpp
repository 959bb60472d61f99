/*
 * Looks up URL paths in the sorted embedded table by binary search and inflates an entry's Brotli
 * bytes into a string of its recorded size; a caller gets an entry from find_asset, then its bytes
 * from asset_contents.
 */
#include "infrastructure/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

const EmbeddedAsset* find_asset(std::string_view url_path) {
  auto cut = url_path.find_first_of("?#");
  if (cut != std::string_view::npos) url_path = url_path.substr(0, cut);
  if (url_path.empty() || url_path == "/") url_path = "/index.html";
  const EmbeddedAsset* begin = embedded_assets();
  const EmbeddedAsset* end = begin + embedded_asset_count();
  // lower_bound requires the table sorted by byte order of path; a missing path lands on the next
  // larger entry, hence the equality test below.
  auto it = std::lower_bound(begin, end, url_path,
                             [](const EmbeddedAsset& a, std::string_view p) { return std::string_view(a.path) < p; });
  if (it != end && std::string_view(it->path) == url_path) return it;
  return nullptr;
}

std::optional<std::string> asset_contents(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  size_t decoded = out.size();
  if (BrotliDecoderDecompress(asset.size, asset.data, &decoded, reinterpret_cast<uint8_t*>(out.data())) !=
      BROTLI_DECODER_RESULT_SUCCESS)
    return std::nullopt;
  // Output shorter than original_size counts as damaged data.
  if (decoded != asset.original_size) return std::nullopt;
  return out;
}
