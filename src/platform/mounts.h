// Mounted file systems with their volume labels, read from the kernel's tables without touching
// the drives themselves, so the lookup never waits on a slow or sleeping device.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkin::platform {

struct LabelledMount {
    std::optional<std::string> label;  // none when the label could not be read
    std::string mount_point;
};

class MountTable {
  public:
    virtual ~MountTable() = default;
    // Every mount of a labelled block device; a device mounted twice appears twice.
    virtual std::vector<LabelledMount> labelled_mounts() = 0;
};

// /dev/disk/by-label and /proc/self/mountinfo (linux/linux_mount_table.cpp).
std::shared_ptr<MountTable> make_linux_mount_table();

}  // namespace velkin::platform
