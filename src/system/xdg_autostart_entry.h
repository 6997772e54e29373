// Launch at login through an XDG autostart entry: a desktop entry file in
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) that the desktop session starts at
// login. Enabling writes the file (atomically, replacing an older one); disabling removes it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "system/launch_at_login.h"

namespace velkin::system {

inline constexpr const char* kAutostartFileName = "com.quorvane.velkin-desktop-app.desktop";

class XdgAutostartEntry final : public LaunchAtLogin {
  public:
    // `program` is the executable to start, `arguments` follow it on the command line.
    XdgAutostartEntry(std::filesystem::path autostart_dir, std::string program,
                      std::vector<std::string> arguments = {}, std::string name = "Velkin");

    // The autostart folder of the current user; fails when neither XDG_CONFIG_HOME nor HOME
    // gives an absolute path.
    static Result<std::filesystem::path> user_autostart_dir();

    Status enable() override;
    Status disable() override;
    // The file exists and the desktop would start it: neither "Hidden=true" nor
    // "X-GNOME-Autostart-enabled=false" switches it off.
    Result<bool> is_enabled() override;

    std::filesystem::path entry_path() const { return dir_ / kAutostartFileName; }
    // The text written by enable().
    Result<std::string> entry_text() const;

  private:
    std::filesystem::path dir_;
    std::string program_;
    std::vector<std::string> arguments_;
    std::string name_;
};

// One argument of an Exec line: quoted when it holds a reserved character, with the escapes
// the desktop entry format asks for; fails for characters an Exec line cannot carry.
Result<std::string> quote_exec_argument(const std::string& argument);

// Writes `text` to `path` through a temporary file in the same folder, so a crash never leaves
// a half-written file behind.
Status write_file_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace velkin::system
