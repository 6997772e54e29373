/*
 * Tests PowerRequestSleepPrevention against FakePowerRequests. The fake's shared State records how
 * many requests were created, the live request types per handle, the reasons given, and switches
 * that make single steps fail. Enabling should create one request and set two request types on it;
 * repeated enables create nothing new, and disabling clears and closes the request. Each failing
 * step writes one prefixed line to stderr, and the tests check that text and whether a request is
 * still held.
 */
#include <gtest/gtest.h>

#include "platform/fake/fake_power_requests.h"
#include "shell_services/power_request_sleep_prevention.h"

namespace velkin::shell {
namespace {

using platform::FakePowerRequests;
using platform::PowerRequestType;

struct Fixture {
    // The state is shared so the test can read and flip it after the fake has moved into the
    // prevention object.
    std::shared_ptr<FakePowerRequests::State> state = std::make_shared<FakePowerRequests::State>();
    PowerRequestSleepPrevention prevention{std::make_unique<FakePowerRequests>(state)};
};

TEST(SleepPrevention, OneRequestWhileOnAndNoneAfter) {
    Fixture f;
    f.prevention.enable_sleep_prevention();
    f.prevention.enable_sleep_prevention();
    EXPECT_EQ(f.state->created, 1);
    ASSERT_EQ(f.state->live.size(), 1u);
    // The second enable adds nothing: there is still one handle, carrying its two request types.
    EXPECT_EQ(f.state->live.begin()->second.size(), 2u);
    EXPECT_EQ(f.state->reasons[0], "Velkin active recording");
    // The second disable must do nothing, since the slot is already empty.
    f.prevention.disable_sleep_prevention();
    f.prevention.disable_sleep_prevention();
    EXPECT_TRUE(f.state->live.empty());
    EXPECT_FALSE(f.prevention.holds_request());
}

TEST(SleepPrevention, FailuresLogAndLeaveTheSlotConsistent) {
    struct Case {
        bool fail_create, fail_set_system, fail_set_execution;
        bool holds_after;
        const char* line;
    } cases[] = {
        {true, false, false, false,
         "[SleepPrevention] PowerCreateRequest failed: Access is denied. (os error 5)\n"},
        {false, true, false, false,
         "[SleepPrevention] PowerSetRequest failed: The request is not supported. (os error 50)\n"},
        {false, false, true, true,
         "[SleepPrevention] PowerSetRequest execution request failed: The request is not "
         "supported. (os error 50)\n"},
    };
    // Only a failed execution request keeps the handle, because the system request was already set
    // on it; a failed create or a failed system request leaves nothing held.
    for (const auto& c : cases) {
        Fixture f;
        f.state->fail_create = c.fail_create;
        f.state->fail_set_system = c.fail_set_system;
        f.state->fail_set_execution = c.fail_set_execution;
        testing::internal::CaptureStderr();
        f.prevention.enable_sleep_prevention();
        // Capture starts before the call, so the log line is compared exactly, trailing newline
        // included.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(f.prevention.holds_request(), c.holds_after);
        // A failed system-required request is closed again, never left behind.
        EXPECT_EQ(f.state->live.size(), c.holds_after ? 1u : 0u);
    }
}

TEST(SleepPrevention, CreationIsRetriedOnTheNextCall) {
    Fixture f;
    f.state->fail_create = true;
    testing::internal::CaptureStderr();
    f.prevention.enable_sleep_prevention();
    f.prevention.enable_sleep_prevention();
    // Two failed calls give two identical lines, which shows that a failure does not stop the next
    // attempt.
    EXPECT_EQ(
        testing::internal::GetCapturedStderr().size(),
        2 * std::string(
                "[SleepPrevention] PowerCreateRequest failed: Access is denied. (os error 5)\n")
                .size());
    f.state->fail_create = false;
    f.prevention.enable_sleep_prevention();
    EXPECT_TRUE(f.prevention.holds_request());
}

TEST(SleepPrevention, DisableLogsEachFailedStepAndAlwaysEmptiesTheSlot) {
    Fixture f;
    f.prevention.enable_sleep_prevention();
    // Both the clear and the close fail, yet the expected log shows all three steps still run in
    // order and the slot still ends empty.
    f.state->fail_clear = true;
    f.state->fail_close = true;
    testing::internal::CaptureStderr();
    f.prevention.disable_sleep_prevention();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[SleepPrevention] PowerClearRequest execution request failed: The handle is "
              "invalid. (os error 6)\n"
              "[SleepPrevention] PowerClearRequest failed: The handle is invalid. (os error 6)\n"
              "[SleepPrevention] CloseHandle failed: The handle is invalid. (os error 6)\n");
    EXPECT_FALSE(f.prevention.holds_request());
}

}  // namespace
}  // namespace velkin::shell
