// Labelled mounts on Linux. udev keeps one link per labelled block device in /dev/disk/by-label
// (the link's name is the label), and /proc/self/mountinfo lists where each device is mounted.
// A label is joined to its mounts by the device number of the link's target or, for file
// systems that report an anonymous device number (btrfs, FUSE), by the mount's source path.
// Only /dev and /proc are read: the drives themselves are never touched.
#include "platform/linux/linux_mount_table.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <system_error>

namespace velkin::platform {
namespace fs = std::filesystem;
namespace {

// Value of one hexadecimal digit in either case, or -1 so that the caller keeps a malformed escape
// as literal text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits on spaces and skips runs of them, so no field is ever empty and a line of only spaces
// gives no fields.
std::vector<std::string_view> split_spaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        if (pos >= line.size()) break;
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// Reads mountinfo's major:minor field; both halves must be non-empty and all digits, so "8:", ":1"
// or "8:1a" give nullopt.
std::optional<std::pair<unsigned, unsigned>> parse_device(std::string_view field) {
    auto colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= field.size())
        return std::nullopt;
    unsigned parts[2] = {0, 0};
    std::string_view texts[2] = {field.substr(0, colon), field.substr(colon + 1)};
    for (int i = 0; i < 2; ++i) {
        for (char c : texts[i]) {
            // Stopping once a part passes 0xFFFFFFF before the next multiply bounds it at
            // 268435455 * 10 + 9, below the 32-bit unsigned limit.
            if (c < '0' || c > '9' || parts[i] > 0xFFFFFFFu) return std::nullopt;
            parts[i] = parts[i] * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return std::make_pair(parts[0], parts[1]);
}

class LinuxMountTable final : public MountTable {
  public:
    LinuxMountTable(fs::path by_label_dir, fs::path mountinfo_path)
        : by_label_dir_(std::move(by_label_dir)), mountinfo_path_(std::move(mountinfo_path)) {}

    std::vector<LabelledMount> labelled_mounts() override {
        std::vector<LabelledMount> result;
        std::error_code ec;
        fs::directory_iterator it(by_label_dir_, ec);
        if (ec) return result;  // no labelled devices at all
        std::ifstream in(mountinfo_path_, std::ios::binary);
        if (!in) return result;
        std::ostringstream text;
        text << in.rdbuf();
        const auto mounts = parse_mountinfo(text.str());

        // Each label link is checked against every mount, so a device mounted in several places
        // gives one entry per mount point and an unmounted label gives none.
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            // A failed step ends the scan but keeps the entries already found.
            if (ec) break;
            std::error_code link_ec;
            const fs::path device = fs::canonical(it->path(), link_ec);
            if (link_ec) continue;  // a link left behind by a device that is gone
            std::optional<std::pair<unsigned, unsigned>> number;
            struct stat st {};
            // Only a block device gives a usable number; otherwise the label can still match
            // through the mount's source path below.
            if (::stat(device.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
                number = std::make_pair(major(st.st_rdev), minor(st.st_rdev));
            const std::string label = decode_udev_label(it->path().filename().string());
            for (const auto& mount : mounts) {
                const bool same_number =
                    number && mount.major == number->first && mount.minor == number->second;
                if (same_number || mount.source == device.string())
                    result.push_back({label, mount.mount_point});
            }
        }
        return result;
    }

  private:
    fs::path by_label_dir_;
    fs::path mountinfo_path_;
};

}  // namespace

std::string decode_mountinfo_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                // Three octal digits with the first at most 3 stay within 255; "\040" gives 0*64 +
                // 4*8 + 0 = 32, a space. Any other backslash is copied as it is.
                out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::string decode_udev_label(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Needs a backslash, 'x' and two hex digits; "\x20" gives 2*16 + 0 = 32, a space, and a
        // malformed escape is kept literally.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            const int hi = hex_digit(name[i + 2]), lo = hex_digit(name[i + 3]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 3;
                continue;
            }
        }
        out.push_back(name[i]);
    }
    return out;
}

std::vector<MountInfoEntry> parse_mountinfo(std::string_view text) {
    std::vector<MountInfoEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const auto fields = split_spaces(text.substr(pos, end - pos));
        // A last line without a newline is still read, since end falls back to the text's length.
        pos = end + 1;
        // id parent major:minor root mount-point options [optional...] - fstype source options
        if (fields.size() < 9) continue;
        // Optional fields start at index 6 and end at the lone "-"; with one optional field the
        // dash is at 7, the file system type at 8 and the source at 9.
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-") ++separator;
        // Lines without a dash, or with nothing after the file system type, are dropped.
        if (separator + 2 >= fields.size()) continue;
        auto number = parse_device(fields[2]);
        if (!number) continue;
        // Index 4 is the mount point; it and the source are unescaped so they compare equal to
        // plain paths such as a canonical /dev path.
        entries.push_back({number->first, number->second, decode_mountinfo_field(fields[4]),
                           decode_mountinfo_field(fields[separator + 2])});
    }
    return entries;
}

std::shared_ptr<MountTable> make_linux_mount_table(fs::path by_label_dir, fs::path mountinfo_path) {
    return std::make_shared<LinuxMountTable>(std::move(by_label_dir), std::move(mountinfo_path));
}

// The live system paths; the other overload takes any two paths, so tests can point it at files
// they write.
std::shared_ptr<MountTable> make_linux_mount_table() {
    return make_linux_mount_table("/dev/disk/by-label", "/proc/self/mountinfo");
}

}  // namespace velkin::platform
