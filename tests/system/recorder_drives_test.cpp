/*
 * Covers how recorder drives are found: is_recorder_label decides which volume labels count, and
 * recorder_drive_locations turns a mount table into a sorted list of mount points. The Linux mount
 * table reads mountinfo, decodes udev label escapes, and joins /dev/disk/by-label links to mount
 * sources. A scripted table feeds the label and listing tests. The last test builds a directory
 * tree with symlinks and a mountinfo file to drive the Linux table directly.
 */
#include <gtest/gtest.h>

#include "platform/linux/linux_mount_table.h"
#include "system/recorder_drives.h"
#include "test_support.h"

namespace velkin::system {
namespace {

using platform::LabelledMount;

// Only ASCII letters fold case. There is no trimming and no prefix match, and a non-ASCII letter
// never matches its ASCII look-alike.
TEST(RecorderDrivesTest, OnlyTheExactLabelIgnoringCaseCounts) {
    const std::pair<const char*, bool> rows[] = {
        {"VELKIN", true},         {"Velkin", true},   {"velkin", true}, {"VELKIN ", false},
        {" VELKIN", false},       {"VELKIN2", false}, {"VELKI", false}, {"", false},
        {"VELK\xC4\xB0N", false},  // a dotted capital I is not ASCII
    };
    for (const auto& [label, matches] : rows) EXPECT_EQ(is_recorder_label(label), matches) << label;
}

// Entries with an unreadable label or a non-matching label are dropped, the repeated
// /media/u/VELKIN1 appears once, and sorting puts "/media/u/VELKIN" first.
TEST(RecorderDrivesTest, MountPointsAreListedSortedOnceAndUnreadableLabelsSkipped) {
    platform::ScriptedMountTable mounts({
        {"VELKIN", "/media/u/VELKIN1"},
        {std::nullopt, "/media/u/unknown"},
        {"Velkin", "/media/u/VELKIN"},
        {"VELKIN ", "/media/u/spaced"},
        {"VELKIN2", "/media/u/other"},
        {"VELKIN", "/media/u/VELKIN1"},
    });
    EXPECT_EQ(recorder_drive_locations(mounts),
              (std::vector<std::string>{"/media/u/VELKIN", "/media/u/VELKIN1"}));
    platform::ScriptedMountTable none;
    EXPECT_TRUE(recorder_drive_locations(none).empty());
}

TEST(RecorderDrivesTest, CommandAnswersAnArrayOfTexts) {
    testing::FakeSystem fake;
    fake.mounts->mounts = {{"velkin", "/run/media/a/VELKIN"}};
    testing::CommandHarness harness(fake.services());
    auto found = harness.invoke("get_velkin_drive_locations");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found->dump(), R"(["/run/media/a/VELKIN"])");
}

// The third field gives major:minor and the fifth the mount point, with \040 decoded to a space;
// the source follows the filesystem type after "-", past any optional fields. A line that does not
// parse is skipped, so four lines give three entries.
TEST(LinuxMountTableTest, ReadsMountinfoFields) {
    const auto entries = platform::parse_mountinfo(
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "40 22 8:17 / /media/u/My\\040Drive rw,nosuid shared:5 master:2 - vfat /dev/sdb1 rw\n"
        "garbage line\n"
        "41 22 0:45 / /mnt/fuse rw - fuseblk /dev/sdc1 rw\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mount_point, "/mnt2");
    EXPECT_EQ(entries[0].source, "/dev/root");
    EXPECT_EQ(entries[1].major, 8u);
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[1].mount_point, "/media/u/My Drive");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[2].source, "/dev/sdc1");
}

// \xHH escapes become their byte; a malformed escape such as \xZZ is kept literally.
TEST(LinuxMountTableTest, DecodesUdevLabelEscapes) {
    EXPECT_EQ(platform::decode_udev_label("VELKIN"), "VELKIN");
    EXPECT_EQ(platform::decode_udev_label("VELKIN\\x20"), "VELKIN ");
    EXPECT_EQ(platform::decode_udev_label("A\\x2fB"), "A/B");
    EXPECT_EQ(platform::decode_udev_label("bad\\xZZ"), "bad\\xZZ");
}

// Labels joined to mounts through the link targets, in a stand-in /dev and mountinfo.
TEST(LinuxMountTableTest, JoinsLabelsToTheirMountsBySourcePath) {
    // Only links whose resolved targets appear as mount sources give entries, so two of the four
    // links count. "VELKIN\x20" decodes to "VELKIN ", which fails the exact label match, leaving
    // one recorder drive. The unmounted and dangling links add nothing.
    testing::TempDir dir;
    const auto dev = dir / "dev";
    fs::create_directories(dev / "disk" / "by-label");
    for (const char* node : {"sdb1", "sdc1", "sdd1"}) testing::write_file(dev / node, "");
    fs::create_symlink("../../sdb1", dev / "disk" / "by-label" / "VELKIN");
    fs::create_symlink("../../sdc1", dev / "disk" / "by-label" / "VELKIN\\x20");
    fs::create_symlink("../../sdd1", dev / "disk" / "by-label" / "Velkin");  // not mounted
    fs::create_symlink("../../gone", dev / "disk" / "by-label" / "velkin");  // device removed
    // Sources are written as canonical device paths, the same form the by-label links resolve to.
    const std::string mountinfo = "40 22 0:50 / /media/u/VELKIN rw - vfat " +
                                  fs::canonical(dev / "sdb1").string() + " rw\n" +
                                  "41 22 0:51 / /media/u/VELKIN\\0401 rw - vfat " +
                                  fs::canonical(dev / "sdc1").string() + " rw\n";
    testing::write_file(dir / "mountinfo", mountinfo);

    auto table = platform::make_linux_mount_table(dev / "disk" / "by-label", dir / "mountinfo");
    EXPECT_EQ(recorder_drive_locations(*table), std::vector<std::string>{"/media/u/VELKIN"});
    auto all = table->labelled_mounts();
    ASSERT_EQ(all.size(), 2u);

    // A missing by-label directory yields an empty list, not an error.
    auto missing = platform::make_linux_mount_table(dir / "none", dir / "mountinfo");
    EXPECT_TRUE(missing->labelled_mounts().empty());
}

}  // namespace
}  // namespace velkin::system
