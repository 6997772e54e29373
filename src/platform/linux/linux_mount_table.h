// The pieces of the Linux mount table, exposed for tests: the mountinfo reader, the label
// decoder and a table over chosen files.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mounts.h"

namespace velkin::platform {

struct MountInfoEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mount_point;  // decoded
    std::string source;       // decoded ("/dev/sdb1", "tmpfs", ...)
};

// Lines of /proc/<pid>/mountinfo; malformed lines are skipped.
std::vector<MountInfoEntry> parse_mountinfo(std::string_view text);
// The kernel's octal escapes in mountinfo fields ("\040" is a space).
std::string decode_mountinfo_field(std::string_view field);
// The name of a /dev/disk/by-label link is the label with udev's "\xNN" escapes.
std::string decode_udev_label(std::string_view name);

std::shared_ptr<MountTable> make_linux_mount_table(std::filesystem::path by_label_dir,
                                                   std::filesystem::path mountinfo_path);

}  // namespace velkin::platform
