// The velkin:// link scheme for the current user: a desktop entry in
// $XDG_DATA_HOME/applications (default ~/.local/share/applications) that names this program as
// the handler of x-scheme-handler/velkin and hands it the link (%u). The windowed program
// writes it at start, only when it is missing or differs (a moved program), and then asks the
// desktop's tools to pick it up when they are installed; none of this may stop a start.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::system {

inline constexpr const char* kUrlSchemeEntryName = "com.quorvane.velkin-desktop-app.desktop";
inline constexpr const char* kUrlSchemeMimeType = "x-scheme-handler/velkin";

// The applications folder of the current user; fails when neither XDG_DATA_HOME nor HOME gives
// an absolute path.
Result<std::filesystem::path> user_applications_dir();

// The entry's text for `program`.
Result<std::string> url_scheme_entry_text(const std::string& program);

// Writes the entry into `applications_dir` when it is missing or differs; true when written.
Result<bool> install_url_scheme_entry(const std::filesystem::path& applications_dir,
                                      const std::string& program);

// Runs a program with arguments and waits for it: its exit code, or nothing when the program
// is not installed.
using ToolRunner = std::function<Result<std::optional<int>>(const std::vector<std::string>&)>;
// Searches PATH; the tool's output goes nowhere.
Result<std::optional<int>> run_desktop_tool(const std::vector<std::string>& argv);

// update-desktop-database on the folder, then xdg-mime default for the scheme, each only when
// installed. Returns one line per tool that failed (the caller logs them).
std::vector<std::string> refresh_desktop_handlers(const std::filesystem::path& applications_dir,
                                                  const ToolRunner& run = run_desktop_tool);

// The whole step at start: install, then refresh when the entry was written. Failures are
// returned as lines to log, never as a failed start.
std::vector<std::string> register_url_scheme_for_user(const std::string& program,
                                                      const ToolRunner& run = run_desktop_tool);

}  // namespace velkin::system
