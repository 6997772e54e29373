/*
 * Finds mounted drives whose label matches the recorder name and returns their mount points,
 * sorted and without duplicates.
 */
#include "system/recorder_drives.h"

#include <algorithm>

namespace velkin::system {

bool is_recorder_label(std::string_view label) {
    static constexpr std::string_view kLabel = "velkin";
    if (label.size() != kLabel.size()) return false;
    for (std::size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        // Only ASCII capitals are folded, so "VelKin" matches but other letter forms do not.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kLabel[i]) return false;
    }
    return true;
}

std::vector<std::string> recorder_drive_locations(platform::MountTable& mounts) {
    std::vector<std::string> found;
    for (const auto& mount : mounts.labelled_mounts())
        if (mount.label && is_recorder_label(*mount.label)) found.push_back(mount.mount_point);
    // Sorting comes first because std::unique removes only adjacent repeats.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace velkin::system
