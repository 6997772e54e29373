// Where the application keeps its data. On Linux the roaming application-data folder is
// $XDG_DATA_HOME (default ~/.local/share); the folder inside it is named after the bundle id.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace velkin {

inline constexpr const char* kBundleIdentifier = "com.quorvane.velkin-desktop-app";
inline constexpr const char* kDatabaseFileName = "velkin.db";

// The application data directory. Never creates it; a missing folder is not an error.
// Fails only when neither XDG_DATA_HOME nor HOME gives a usable absolute path.
Result<std::filesystem::path> resolve_app_data_dir();

// velkin.db inside the application data directory: the one path every database pool opens.
Result<std::filesystem::path> resolve_database_path();

// The user's folders as the XDG user-dirs configuration names them (fallback $HOME/Desktop,
// $HOME/Documents), and the home folder itself.
Result<std::filesystem::path> resolve_desktop_dir();
Result<std::filesystem::path> resolve_documents_dir();
Result<std::filesystem::path> resolve_download_dir();
Result<std::filesystem::path> resolve_home_dir();

}  // namespace velkin
