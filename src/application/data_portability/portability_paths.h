#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

// How the subsystem turns chosen paths into text, checks them and names the
// files it derives from them.
namespace portability {

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);
// The path's bytes as text, every invalid UTF-8 sequence replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p);

// The name shown for a stored path: its final component (a trailing "/" is
// ignored) when there is one and it is valid UTF-8, otherwise "local-data".
// Lists never show a full path.
std::string file_name(const std::string& path);

// The path must be absolute and its extension equal `expected`, ASCII letters
// compared without regard to case.
Result<void> validate_extension(const std::string& path, const std::string& expected);

// The extension of the final name (after its last "."; a name that only
// begins with "." has none), empty when there is none.
std::string extension_of(const std::filesystem::path& p);
// The path with its extension replaced (appended when it has none).
std::filesystem::path with_extension(const std::filesystem::path& p, const std::string& extension);

// UTC "%Y%m%d-%H%M%S" and "%Y%m%d".
std::string utc_stamp(int64_t unix_ms);
std::string utc_date(int64_t unix_ms);

// Removes a file or a directory tree, ignoring failures.
void remove_quietly(const std::filesystem::path& p);

}  // namespace portability
