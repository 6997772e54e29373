/*
 * Checks how permission states become the JSON status record, how kind names parse, and how
 * PermissionService handles queries, requests, autostart changes and settings pages through the
 * scripted FakeSystem. The fixture builds the service from the fake's platform with a ManualClock,
 * so every consent write carries a known timestamp. The fake records microphone answers, consent
 * writes, screen captures, autostart changes and opened settings URIs, and the tests inspect those
 * records. The last test sends the same operations through CommandHarness, using command names
 * with JSON arguments and JSON answers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "system/microphone_consent.h"
#include "system/permissions.h"
#include "test_support.h"

namespace velkin::system {
namespace {

using platform::MicrophoneAccess;
using testing::FakeSystem;

// Comparing dump() strings pins the key order as well as the derived flags: only NotDetermined
// allows a request, Denied and Restricted need the settings page, and Granted needs neither.
TEST(PermissionStatusTest, FlagsFollowFromTheStatus) {
    struct Row {
        PermissionState state;
        const char* json;
    };
    const Row rows[] = {
        {PermissionState::Granted,
         R"({"status":"granted","can_request":false,"requires_settings":false})"},
        {PermissionState::Denied,
         R"({"status":"denied","can_request":false,"requires_settings":true})"},
        {PermissionState::NotDetermined,
         R"({"status":"notdetermined","can_request":true,"requires_settings":false})"},
        {PermissionState::Restricted,
         R"({"status":"restricted","can_request":false,"requires_settings":true})"},
    };
    for (const auto& row : rows) EXPECT_EQ(to_json(status_of(row.state)).dump(), row.json);
}

// Parsing is exact and case-sensitive: only the four lowercase names map to a kind, so
// "Microphone" and "screen_recording" both give nullopt.
TEST(PermissionStatusTest, KindsAreExactNames) {
    EXPECT_EQ(parse_permission_kind("microphone"), PermissionKind::Microphone);
    EXPECT_EQ(parse_permission_kind("screenrecording"), PermissionKind::ScreenRecording);
    EXPECT_EQ(parse_permission_kind("accessibility"), PermissionKind::Accessibility);
    EXPECT_EQ(parse_permission_kind("autostart"), PermissionKind::Autostart);
    EXPECT_EQ(parse_permission_kind("Microphone"), std::nullopt);
    EXPECT_EQ(parse_permission_kind("screen_recording"), std::nullopt);
}

// Members are initialized in declaration order, so fake and clock exist before service is built
// from them; the clock reads 1'700'000'000'123 ms for every test.
class PermissionServiceTest : public ::testing::Test {
  protected:
    FakeSystem fake;
    ManualClock clock{1'700'000'000'123};
    PermissionService service{fake.permission_platform(&clock)};
    // Expected consent timestamp: the value filetime_from_unix_ms gives for zero, plus 10'000
    // ticks per millisecond, so 1'700'000'000'123 ms adds 17'000'000'001'230'000.
    const std::uint64_t now_filetime = 116444736000000000ULL + 1'700'000'000'123ULL * 10'000ULL;
};

// Granted and Denied probe answers pass straight through and store "Allow" or "Deny". A probe
// error is logged to stderr, reported as NotDetermined, and stores no value.
TEST_F(PermissionServiceTest, MicrophoneProbeResultGivesStatusAndConsentValue) {
    struct Row {
        Result<MicrophoneAccess> probe;
        PermissionState status;
        std::optional<std::string> consent_value;
        std::string log;
    };
    const Row rows[] = {
        {MicrophoneAccess::Granted, PermissionState::Granted, "Allow", ""},
        {MicrophoneAccess::Denied, PermissionState::Denied, "Deny", ""},
        {Error{"No input device available: Connection refused"}, PermissionState::NotDetermined,
         std::nullopt, "Microphone check error: No input device available: Connection refused\n"},
    };
    for (const auto& row : rows) {
        fake.microphone->set_answer(row.probe);
        // Writes accumulate across rows, so the count is taken before each query; every query must
        // add exactly one record.
        const auto before = fake.consent->writes().size();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(service.query(PermissionKind::Microphone), status_of(row.status));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), row.log);
        auto writes = fake.consent->writes();
        ASSERT_EQ(writes.size(), before + 1);
        const auto& w = writes.back();
        EXPECT_EQ(w.value, row.consent_value);
        // All three usage times equal the fixture clock, even when the probe failed.
        EXPECT_EQ(w.last_used_time_start, now_filetime);
        EXPECT_EQ(w.last_used_time_stop, now_filetime);
        EXPECT_EQ(w.last_used_time, now_filetime);
    }
}

// The key ends in the program path with every '/' turned into '#', so "/opt/Velkin
// Desktop/bin/Velkin" becomes "#opt#Velkin Desktop#bin#Velkin"; the space is kept.
TEST_F(PermissionServiceTest, ConsentKeyNamesTheProgramWithEachSeparatorAsHash) {
    fake.executable = "/opt/Velkin Desktop/bin/Velkin";
    service.query(PermissionKind::Microphone);
    ASSERT_EQ(fake.consent->writes().size(), 1u);
    EXPECT_EQ(fake.consent->writes()[0].key,
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\"
              "ConsentStore\\microphone\\NonPackaged\\#opt#Velkin Desktop#bin#Velkin");
}

// Without an executable path no key can be formed and nothing is written, yet the status still
// comes from the probe, whose default answer here is Granted.
TEST_F(PermissionServiceTest, ConsentIsSkippedWithoutProgramPathAndStoreFailureIsHarmless) {
    fake.executable = std::nullopt;
    EXPECT_EQ(service.query(PermissionKind::Microphone).status, PermissionState::Granted);
    EXPECT_TRUE(fake.consent->writes().empty());

    fake.executable = "/usr/bin/velkin";
    // A failing consent store is not reported: the query still returns the probe's Denied.
    fake.consent->fail = true;
    fake.microphone->set_answer(MicrophoneAccess::Denied);
    EXPECT_EQ(service.query(PermissionKind::Microphone).status, PermissionState::Denied);
}

// Negative Unix milliseconds are raised to zero, so -5 gives the epoch value exactly, while 1 ms
// adds 10'000 ticks.
TEST_F(PermissionServiceTest, ClockBefore1970IsRaisedToTheUnixEpoch) {
    EXPECT_EQ(filetime_from_unix_ms(-5), 116444736000000000ULL);
    EXPECT_EQ(filetime_from_unix_ms(1), 116444736000010000ULL);
}

// A request writes twice, first a record with times but no value and then the outcome. A probe
// error is logged with a different prefix than in a query, stored as "Deny" rather than left
// empty, and the request still succeeds.
TEST_F(PermissionServiceTest, MicrophoneRequestWritesTimesThenTheOutcome) {
    EXPECT_TRUE(service.request(PermissionKind::Microphone).ok());
    auto writes = fake.consent->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].value, std::nullopt);
    EXPECT_EQ(writes[1].value, "Allow");

    fake.microphone->set_answer(Error{"Failed to get audio client: Timeout"});
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(service.request(PermissionKind::Microphone).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Microphone initialization failed: Failed to get audio client: Timeout\n");
    writes = fake.consent->writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].value, std::nullopt);
    EXPECT_EQ(writes[3].value, "Deny");
}

// None of these calls reaches the microphone, the display list, the consent store or the settings
// opener; an accessibility query answers Granted.
TEST_F(PermissionServiceTest, AccessibilityAndScreenRequestsTouchNothing) {
    EXPECT_EQ(service.query(PermissionKind::Accessibility), status_of(PermissionState::Granted));
    EXPECT_TRUE(service.request(PermissionKind::Accessibility).ok());
    EXPECT_TRUE(service.request(PermissionKind::ScreenRecording).ok());
    EXPECT_EQ(fake.microphone->calls, 0);
    EXPECT_EQ(fake.screen->list_calls, 0);
    EXPECT_TRUE(fake.consent->writes().empty());
    EXPECT_TRUE(fake.settings->opened.empty());
}

// Only the first display is captured, scaled by its own factor: 1280×720 at 1.5 gives 1920×1080 in
// the last two area fields, and the 800×600 display is never used.
TEST_F(PermissionServiceTest, ScreenRecordingCapturesTheFirstDisplayScaled) {
    fake.screen->displays = std::vector<platform::DisplayInfo>{{1280, 720, 1.5f}, {800, 600, 1}};
    EXPECT_EQ(service.query(PermissionKind::ScreenRecording).status, PermissionState::Granted);
    ASSERT_EQ(fake.screen->captured.size(), 1u);
    EXPECT_EQ(fake.screen->captured[0],
              (platform::ScriptedScreenCapture::Area{0, 0, 0, 1920, 1080}));

    // A capture error, an empty display list and a failed display listing each report Denied.
    fake.screen->capture_error = "BadMatch";
    EXPECT_EQ(service.query(PermissionKind::ScreenRecording), status_of(PermissionState::Denied));
    fake.screen->displays = std::vector<platform::DisplayInfo>{};
    EXPECT_EQ(service.query(PermissionKind::ScreenRecording).status, PermissionState::Denied);
    fake.screen->displays = Error{"cannot open X display :99"};
    EXPECT_EQ(service.query(PermissionKind::ScreenRecording).status, PermissionState::Denied);
}

// The product is clamped into int32: 1920×1.25 = 2400, 1001×0.5 = 500.5 comes out 500, NaN gives
// 0, +inf and 4e9 saturate to 2147483647, and -inf gives the int32 minimum.
TEST(ScaledExtentTest, ProductSaturatesIntoA32BitInteger) {
    EXPECT_EQ(scaled_extent(1920, 1.25f), 2400);
    EXPECT_EQ(scaled_extent(1001, 0.5f), 500);
    EXPECT_EQ(scaled_extent(100, std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(scaled_extent(100, std::numeric_limits<float>::infinity()), 2147483647);
    EXPECT_EQ(scaled_extent(4'000'000'000u, 1.0f), 2147483647);
    EXPECT_EQ(scaled_extent(100, -std::numeric_limits<float>::infinity()),
              std::numeric_limits<std::int32_t>::min());
}

// Disabled autostart and a failed status query both read as NotDetermined. After a successful
// change set_autostart_enabled returns the new status: Granted when enabled, NotDetermined when
// disabled.
TEST_F(PermissionServiceTest, AutostartStatusAndSwitch) {
    EXPECT_EQ(service.query(PermissionKind::Autostart).status, PermissionState::NotDetermined);
    fake.autostart->fail_query = true;
    EXPECT_EQ(service.query(PermissionKind::Autostart).status, PermissionState::NotDetermined);
    fake.autostart->fail_query = false;

    auto on = service.set_autostart_enabled(true);
    ASSERT_TRUE(on.ok());
    EXPECT_EQ(*on, status_of(PermissionState::Granted));
    auto off = service.set_autostart_enabled(false);
    ASSERT_TRUE(off.ok());
    EXPECT_EQ(*off, status_of(PermissionState::NotDetermined));

    EXPECT_TRUE(service.request(PermissionKind::Autostart).ok());
    EXPECT_TRUE(fake.autostart->enabled);

    // When a change fails, the platform's text gets a prefix naming the direction, and the status
    // is not queried again; a request fails the same way as enabling.
    fake.autostart->fail_change = "read-only folder";
    const int queries = fake.autostart->queries;
    auto failed_on = service.set_autostart_enabled(true);
    ASSERT_FALSE(failed_on.ok());
    EXPECT_EQ(failed_on.error(), "Failed to enable auto-start: read-only folder");
    EXPECT_EQ(service.set_autostart_enabled(false).error(),
              "Failed to disable auto-start: read-only folder");
    EXPECT_EQ(fake.autostart->queries, queries);  // no status query after a failed change
    EXPECT_EQ(service.request(PermissionKind::Autostart).error(),
              "Failed to enable auto-start: read-only folder");
}

// Each row sets which URIs fail with which code and lists the URIs tried, in order. Microphone and
// autostart fall back once to the bare "ms-settings:" page. Screen recording tries its capture
// page, "ms-settings:", the privacy page and "ms-settings:" again. Accessibility opens nothing and
// succeeds. A failure reports the code of the last attempt.
TEST_F(PermissionServiceTest, SettingsPagesFallBackInOrder) {
    struct Row {
        PermissionKind kind;
        std::map<std::string, int> failures;
        std::vector<std::string> opened;
        std::string error;  // empty: success
    };
    const std::string start = "ms-settings:";
    const std::string mic = "ms-settings:privacy-microphone";
    const std::string capture = "ms-settings:privacy-graphicscaptureprogrammatic";
    const std::string privacy = "ms-settings:privacy";
    const std::string startup = "ms-settings:startupapps";
    const Row rows[] = {
        {PermissionKind::Microphone, {}, {mic}, ""},
        {PermissionKind::Microphone, {{mic, 2}}, {mic, start}, ""},
        {PermissionKind::Microphone,
         {{mic, 2}, {start, 5}},
         {mic, start},
         "ShellExecuteW failed with code: 5"},
        {PermissionKind::ScreenRecording, {}, {capture}, ""},
        {PermissionKind::ScreenRecording, {{capture, 2}}, {capture, start}, ""},
        {PermissionKind::ScreenRecording,
         {{capture, 2}, {start, 2}},
         {capture, start, privacy},
         ""},
        {PermissionKind::ScreenRecording,
         {{capture, 2}, {start, 2}, {privacy, 2}},
         {capture, start, privacy, start},
         "ShellExecuteW failed with code: 2"},
        {PermissionKind::Autostart, {}, {startup}, ""},
        {PermissionKind::Autostart,
         {{startup, 2}, {start, 31}},
         {startup, start},
         "ShellExecuteW failed with code: 31"},
        {PermissionKind::Accessibility, {{start, 2}}, {}, ""},
    };
    for (const auto& row : rows) {
        // The fake keeps appending opened URIs, so the list is reset before each row.
        fake.settings->opened.clear();
        fake.settings->failures = row.failures;
        auto result = service.open_settings(row.kind);
        EXPECT_EQ(fake.settings->opened, row.opened);
        EXPECT_EQ(result.ok() ? std::string() : result.error(), row.error);
    }
}

// Results arrive as JSON, requests and settings openings answer null, and a wrong-cased kind fails
// with an unknown-variant message that lists the four accepted names.
TEST(PermissionCommandsTest, CommandsAnswerThroughTheDispatcher) {
    FakeSystem fake;
    fake.microphone->set_answer(MicrophoneAccess::Denied);
    testing::CommandHarness harness(fake.services());

    auto mic = harness.invoke("check_permission_status", {{"permission", "microphone"}});
    ASSERT_TRUE(mic.ok()) << mic.error();
    EXPECT_EQ(mic->dump(), R"({"status":"denied","can_request":false,"requires_settings":true})");
    // A status check through the command also writes consent, as a direct query does.
    EXPECT_EQ(fake.consent->writes().back().value, "Deny");

    auto request = harness.invoke("request_permission", {{"permission", "screenrecording"}});
    ASSERT_TRUE(request.ok());
    EXPECT_TRUE(request->is_null());

    auto open = harness.invoke("open_system_settings", {{"permission", "accessibility"}});
    ASSERT_TRUE(open.ok());
    EXPECT_TRUE(open->is_null());
    EXPECT_TRUE(fake.settings->opened.empty());

    // Both autostart pages fail with code 2, so the command returns the error from the last
    // attempt.
    fake.settings->failures = {{"ms-settings:startupapps", 2}, {"ms-settings:", 2}};
    auto failed_open = harness.invoke("open_system_settings", {{"permission", "autostart"}});
    ASSERT_FALSE(failed_open.ok());
    EXPECT_EQ(failed_open.error(), "ShellExecuteW failed with code: 2");

    auto on = harness.invoke("set_autostart_enabled", {{"enabled", true}});
    ASSERT_TRUE(on.ok());
    EXPECT_EQ(on->dump(), R"({"status":"granted","can_request":false,"requires_settings":false})");

    auto wrong = harness.invoke("check_permission_status", {{"permission", "Microphone"}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().find("unknown variant `Microphone`, expected one of `microphone`, "
                                 "`screenrecording`, `accessibility`, `autostart`"),
              std::string::npos);
}

}  // namespace
}  // namespace velkin::system
