// The real Linux backends: PulseAudio and X11 where the test environment provides them, the
// settings opener against a stand-in settings program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/microphone_probe.h"
#include "platform/screen_capture.h"
#include "platform/settings_opener.h"
#include "test_support.h"

namespace velkin::platform {
namespace {

namespace fs = std::filesystem;
using velkin::system::testing::read_file;
using velkin::system::testing::ScopedEnv;
using velkin::system::testing::TempDir;
using velkin::system::testing::write_file;

TEST(PulseMicrophoneProbeTest, OpensTheDefaultSource) {
    // Runs only when the variable opts in, because it needs a reachable sound server.
    const char* pulse = std::getenv("VELKIN_TEST_PULSE");
    if (!pulse || std::string(pulse) != "1")
        GTEST_SKIP() << "no private PulseAudio (VELKIN_TEST_PULSE)";
    auto probed = make_pulse_microphone_probe()->probe();
    ASSERT_TRUE(probed.ok()) << probed.error();
    EXPECT_EQ(*probed, MicrophoneAccess::Granted);
}

TEST(PulseMicrophoneProbeTest, NoSoundServerMeansNoInputDevice) {
    TempDir dir;
    ScopedEnv env;
    // Points the client at a socket path in an empty folder, so no server answers.
    env.set("PULSE_SERVER", "unix:" + (dir / "no-such-socket").string());
    auto probed = make_pulse_microphone_probe()->probe();
    ASSERT_FALSE(probed.ok());
    // rfind from position zero checks that the message begins with this prefix.
    EXPECT_EQ(probed.error().rfind("No input device available: ", 0), 0u) << probed.error();
}

TEST(X11ScreenCaptureTest, CapturesTheFirstScreenAndRefusesAreasOutsideIt) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    auto capture = make_x11_screen_capture();
    auto displays = capture->list_displays();
    ASSERT_TRUE(displays.ok()) << displays.error();
    ASSERT_FALSE(displays->empty());
    const auto& first = displays->front();
    // An area exactly the size of the first display must succeed.
    EXPECT_TRUE(capture
                    ->capture_area(0, 0, 0, static_cast<std::int32_t>(first.width),
                                   static_cast<std::int32_t>(first.height))
                    .ok());
    // One pixel wider than the display is refused.
    EXPECT_FALSE(capture
                     ->capture_area(0, 0, 0, static_cast<std::int32_t>(first.width) + 1,
                                    static_cast<std::int32_t>(first.height))
                     .ok());
    // An area of zero size is refused too.
    EXPECT_FALSE(capture->capture_area(0, 0, 0, 0, 0).ok());
}

TEST(X11ScreenCaptureTest, UnreachableDisplayFailsTheListing) {
    ScopedEnv env;
    // First a display number with no server, then no DISPLAY at all; both must fail rather than
    // fall back to something else.
    env.set("DISPLAY", ":7999");
    EXPECT_FALSE(make_x11_screen_capture()->list_displays().ok());
    env.set("DISPLAY", std::nullopt);
    EXPECT_FALSE(make_x11_screen_capture()->list_displays().ok());
}

TEST(DesktopSettingsOpenerTest, StartsTheSettingsProgramWithThePage) {
    TempDir dir;
    const auto program = dir / "bin" / "gnome-control-center";
    const auto record = dir / "arguments.txt";
    // The script writes its arguments to a file, so the test can see what the opener passed.
    write_file(program, "#!/bin/sh\necho \"page:$*\" > '" + record.string() + "'\n");
    // Without the execute bit the opener could not start the script.
    fs::permissions(program, fs::perms::owner_all);
    ScopedEnv env;
    // PATH holds only the script's folder, so no other settings program can be found.
    env.set("PATH", (dir / "bin").string()).set("XDG_CURRENT_DESKTOP", std::nullopt);
    auto opener = make_desktop_settings_opener();

    EXPECT_EQ(opener->open("ms-settings:privacy-microphone"), 0);
    // The program may still be starting when open returns, so this polls up to 100 times at 20 ms,
    // about two seconds, for the record.
    for (int i = 0; i < 100 && read_file(record).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The privacy-microphone page reaches the program as the single argument microphone.
    EXPECT_EQ(read_file(record), "page:microphone\n");
    // A page this settings program does not have: code 2, nothing started.
    EXPECT_EQ(opener->open("ms-settings:privacy-graphicscaptureprogrammatic"), 2);

    // With no settings program on PATH, even the bare settings page returns 2.
    env.set("PATH", (dir / "empty").string());
    EXPECT_EQ(opener->open("ms-settings:"), 2);
}

}  // namespace
}  // namespace velkin::platform
