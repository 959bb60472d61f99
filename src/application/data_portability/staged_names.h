#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "error/app_error.h"

namespace portability {

// The names a preflight is about to write below its staging directory, each
// already a safe archive name. Tells, before anything is written, which one
// the file system cannot take as its own file: two names that reach one
// staged path ("resources/x.bin", "resources//x.bin", "resources/./x.bin")
// would have two entries write one file at once; a name too long for the file
// system, or one that needs a file where another needs a folder, would fail
// half-way through with no reason the user could act on.
class StagedNames {
 public:
  explicit StagedNames(const std::filesystem::path& staging_dir);

  // Records `name`, or the refusal that keeps it from being staged.
  std::optional<AppError> add(const std::string& name);

 private:
  // One node per staged folder or file, so that a deep name costs its length,
  // not the length of each of its folders' paths.
  struct Node {
    bool file = false;
    std::map<std::string, std::unique_ptr<Node>> children;
  };
  size_t dir_length_, name_max_, path_max_;
  Node root_;
};

}  // namespace portability
