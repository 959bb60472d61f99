#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "application/audit/audit_query.h"
#include "common/result.h"

// The files of an audit export: the two formats, the partial name they are
// written under, and the move of the finished file into place.
namespace audit {

// A leading apostrophe for a cell a spreadsheet would read as a formula.
std::string protect_formula(const std::string& text);

// The extension of the path's last component (after its last "."; a leading
// "." does not count); empty when there is none.
std::string path_extension(const std::filesystem::path& path);

// target with its extension replaced by `format` + ".partial".
std::filesystem::path partial_path(const std::filesystem::path& target, const std::string& format);

// The redacted metadata as one compact JSON object of strings.
std::string metadata_object_text(const std::vector<AuditMetadataDto>& metadata);

Result<void> write_csv(const std::filesystem::path& partial, const std::vector<AuditEventDto>& events);
Result<void> write_json(const std::filesystem::path& partial, const std::vector<AuditEventDto>& events);

}  // namespace audit
