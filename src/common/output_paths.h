// File names and output locations that the user chooses: the download and the recording export
// write only where these two routines allow.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace velkin {

// Turns a user-given name into one file name: "/", "\" and ":" become "-", control characters
// (U+0000-U+001F, U+007F-U+009F) become blanks, Unicode white space is trimmed from both ends,
// and two blanks in a row become one (a single left-to-right pass, so three become two). An empty
// result, or one that would name the folder itself or its parent ("." or ".."), gives
// `default_name` unchanged. The result never contains a path separator.
std::string sanitize_file_name(std::string_view name, std::string_view default_name);

// The folders a chosen output path may lie in, in order: Desktop, Documents, home; a folder that
// cannot be resolved is left out.
std::vector<std::filesystem::path> allowed_output_roots();

// Checks a path the user chose for a file to write and answers the canonical path to write to:
// an existing path is resolved with all links followed; otherwise its parent must exist and is
// resolved, and the final name is appended. The result must lie inside one of `roots` (each
// resolved, compared component by component). Error texts:
// "Output path cannot be empty.", "Invalid path: <cause>", "Invalid path: no parent directory.",
// "Parent directory does not exist.", "Invalid path: no file name.",
// "Unable to resolve any allowed output directory.",
// "Output path must be inside Desktop, Documents, or your home directory."
Result<std::filesystem::path> validate_output_path(const std::string& path,
                                                   const std::vector<std::filesystem::path>& roots);
Result<std::filesystem::path> validate_output_path(const std::string& path);

}  // namespace velkin
