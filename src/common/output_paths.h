// Names and places of files written where the user chose: a user-given name made into a safe
// file name, and a chosen output path accepted only inside the Desktop, Documents or home
// folder. Free of shared state; any thread may call them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"

namespace velkin {

// "/", "\" and ":" become "-", control characters become spaces, white space is trimmed and
// runs of two spaces are halved (one pass, so three or four spaces give two). An empty result,
// or one of dots only ("." or ".." would name a folder, not a file), gives `default_name`.
std::string sanitize_file_name(std::string_view name, std::string_view default_name);

// The canonical form of `path` (links followed; for a path that does not exist yet, its
// canonical parent joined with its last component, and a dangling link followed to where it
// points), accepted only when it lies under the canonical Desktop, Documents or home folder.
// Errors: "Output path cannot be empty.", "Invalid path: <cause>", "Invalid path: no parent
// directory.", "Parent directory does not exist.", "Invalid path: no file name.",
// "Unable to resolve any allowed output directory.", "Output path must be inside Desktop,
// Documents, or your home directory.".
Result<std::filesystem::path> validate_output_path(const std::string& path);

}  // namespace velkin
