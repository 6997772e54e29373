// Which folders and files the finalisation commands may touch. The paths come from the web
// interface, so they are checked before any work: a session folder must lie inside the
// application data's active_recordings, and an output inside the application data directory
// with the extension of its format. Symbolic links and ".." are resolved before the check.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace velkin::finalize {

// Checks `session_dir` against `app_data_dir`/active_recordings (strictly inside it).
Status check_session_dir(const std::filesystem::path& session_dir,
                         const std::filesystem::path& app_data_dir);

// Checks that `output` lies strictly inside `app_data_dir` and that its name ends in
// ".<extension>" (letters compared without regard to case).
Status check_output_path(const std::filesystem::path& output,
                         const std::filesystem::path& app_data_dir, const std::string& extension);

// Whether `path` is strictly inside `folder`, both taken as they are (already resolved).
bool is_strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace velkin::finalize
