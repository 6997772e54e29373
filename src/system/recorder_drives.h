// The Velkin recorder shows up as a drive labelled VELKIN; this finds where such drives are
// mounted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.h"

namespace velkin::system {

// Exactly six bytes equal to "velkin" with ASCII letters compared without regard to case.
bool is_recorder_label(std::string_view label);

// Mount points of recorder drives, ascending and without repeats; drives whose label cannot
// be read are skipped.
std::vector<std::string> recorder_drive_locations(platform::MountTable& mounts);

}  // namespace velkin::system
