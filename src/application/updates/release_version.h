#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A Semantic Versioning 2.0.0 version.
struct ReleaseVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  // The canonical text, e.g. "1.2.0-beta.1+7".
  std::string text() const;
  bool operator==(const ReleaseVersion& o) const = default;
};

// Precedence (major, minor, patch, pre-release) and then build metadata, the
// version without build metadata first. Negative, zero or positive.
int compare(const ReleaseVersion& a, const ReleaseVersion& b);
inline bool operator<(const ReleaseVersion& a, const ReleaseVersion& b) { return compare(a, b) < 0; }

// Strict Semantic Versioning 2.0.0 text.
std::optional<ReleaseVersion> parse_semver(std::string_view text);

// The lenient form release texts come in: surrounding whitespace, one leading
// "v"/"V" and a missing patch number ("1.2", "1.2-beta") are accepted.
std::optional<ReleaseVersion> parse_release_version(std::string_view text);
