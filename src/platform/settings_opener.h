// Opens a page of the desktop's settings application. Pages are named by the addresses the
// interface's permission kinds map to ("ms-settings:privacy-microphone", ...; "ms-settings:" is
// the settings application's start page); each desktop translates them to its own pages.
#pragma once

#include <memory>
#include <string>

namespace velkin::platform {

class SettingsOpener {
  public:
    virtual ~SettingsOpener() = default;
    // 0 when the page was opened; otherwise a positive failure code (2: no settings application
    // or no such page, 5: not allowed to start it, 31: any other failure).
    virtual int open(const std::string& address) = 0;
};

// GNOME Settings, KDE System Settings or the Xfce settings manager, whichever is installed
// (linux/desktop_settings_opener.cpp).
std::shared_ptr<SettingsOpener> make_desktop_settings_opener();

}  // namespace velkin::platform
