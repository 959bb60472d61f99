#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// One file of the built interface, Brotli-compressed into the executable.
struct EmbeddedAsset {
  const char* path;  // URL path, e.g. "/index.html"
  const char* mime;
  const unsigned char* data;
  std::size_t size;           // compressed size
  std::size_t original_size;  // decompressed size
};

// The generated table (sorted by path).
const EmbeddedAsset* embedded_assets();
std::size_t embedded_asset_count();

// Looks up a URL path ("/" means "/index.html"); query and fragment are ignored.
const EmbeddedAsset* find_asset(std::string_view url_path);
// The asset's bytes, decompressed; nullopt when the data is damaged.
std::optional<std::string> asset_contents(const EmbeddedAsset& asset);
