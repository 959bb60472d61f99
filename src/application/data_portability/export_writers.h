#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"

// The three writers of the data export. Each receives the header once, then
// the rows (already projected to the requested fields), then finish().
namespace portability {

// A leading apostrophe for a data cell a spreadsheet would run as a formula.
std::string protect_formula(const std::string& value);

class ExportWriter {
 public:
  virtual ~ExportWriter() = default;
  virtual Result<void> header(const std::vector<std::string>& keys) = 0;
  virtual Result<void> row(const std::vector<const std::string*>& values) = 0;
  virtual Result<void> finish() = 0;
};

// "csv", "xlsx" or "json"; nothing for another format.
Result<std::unique_ptr<ExportWriter>> make_export_writer(const std::string& format, const std::filesystem::path& partial);

}  // namespace portability
