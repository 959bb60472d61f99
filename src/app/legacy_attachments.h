#pragma once
#include <filesystem>

#include "common/result.h"

// Moves the attachment root of earlier versions, D/"attachments", into the
// managed root D/"resources"/"attachments". Nothing to do when it is absent;
// one rename when the managed root does not exist yet; otherwise a merge in
// which identical twins are dropped and a differing twin stops the start.
Result<void> migrate_legacy_attachment_root(const std::filesystem::path& data_dir);

// Merges the tree `source` into `target` (see above); entries handled before
// an error stay moved.
Result<void> move_legacy_tree(const std::filesystem::path& source, const std::filesystem::path& target);
