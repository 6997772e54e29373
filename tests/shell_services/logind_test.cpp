// The logind backends against python-dbusmock's logind template on a private bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/power_notices.h"
#include "platform/power_requests.h"

namespace velkin::platform {
namespace {

using namespace std::chrono_literals;

// Returns everything the shell command wrote to standard output, or an empty string when popen
// fails. The exit status is ignored.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

// A private bus with a mock logind on it, set as the system bus for this process.
class MockLogind : public testing::Test {
  protected:
    // Starts a throwaway dbus-daemon that prints its address and then its pid on separate lines.
    // DBUS_SYSTEM_BUS_ADDRESS is pointed at that daemon, so every system-bus connection in this
    // process reaches it, and then python3 is forked to run dbusmock's logind template. Output
    // with no newline means the daemon did not start, and the test is skipped.
    void SetUp() override {
        std::string out = run("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        auto nl = out.find('\n');
        if (nl == std::string::npos) GTEST_SKIP() << "dbus-daemon is not available";
        address_ = out.substr(0, nl);
        bus_pid_ = std::stoi(out.substr(nl + 1));
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
        mock_pid_ = fork();
        if (mock_pid_ == 0) {
            execl("/usr/bin/python3", "python3", "-m", "dbusmock", "--system", "--template",
                  "logind", nullptr);
            // Leaves the child at once if exec fails, without running the parent's exit handlers.
            _exit(127);
        }
        // Waits up to 100 × 50 ms, five seconds, for the mock to own org.freedesktop.login1, and
        // skips rather than fails if it never does.
        for (int i = 0; i < 100 && !logind_up(); ++i) std::this_thread::sleep_for(50ms);
        if (!logind_up()) GTEST_SKIP() << "python3-dbusmock's logind template did not start";
    }
    // Stops the mock and reaps it, stops the bus, and removes the address so nothing later
    // connects to the dead bus.
    void TearDown() override {
        if (mock_pid_ > 0) {
            kill(mock_pid_, SIGTERM);
            waitpid(mock_pid_, nullptr, 0);
        }
        if (bus_pid_ > 0) kill(bus_pid_, SIGTERM);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

    // Asks the bus daemon whether any connection owns the login1 name. dbus-send is used because
    // it takes the bus address directly.
    bool logind_up() {
        return run("dbus-send --bus=" + address_ +
                   " --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                   "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.login1 2>/dev/null")
                   .find("boolean true") != std::string::npos;
    }

    // What-and-mode of every inhibitor lock logind holds now.
    std::vector<std::string> inhibitors() {
        std::vector<std::string> out;
        sd_bus* bus = nullptr;
        // A bus that cannot be opened yields an empty list, which looks the same as no locks.
        if (sd_bus_open_system(&bus) < 0) return out;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &reply,
                               "") >= 0) {
            // ListInhibitors returns an array of (what, who, why, mode, uid, pid) structs. Only
            // what and mode are kept, joined as "what/mode".
            sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
            const char *what, *who, *why, *mode;
            uint32_t uid, pid;
            while (sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
                out.push_back(std::string(what) + "/" + mode);
        }
        sd_bus_message_unref(reply);
        sd_bus_flush_close_unref(bus);
        return out;
    }

    // Asks the mock, through its org.freedesktop.DBus.Mock interface, to emit a Manager signal
    // with one boolean argument. The "sssav" arguments are the interface, the signal name, the
    // signature "b" and a one-element variant array.
    void emit(const char* signal, bool value) {
        sd_bus* bus = nullptr;
        // An ASSERT in a void helper returns only from this helper, and the calling test keeps
        // running.
        ASSERT_GE(sd_bus_open_system(&bus), 0);
        ASSERT_GE(sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                     "org.freedesktop.DBus.Mock", "EmitSignal", nullptr, nullptr,
                                     "sssav", "org.freedesktop.login1.Manager", signal, "b", 1, "b",
                                     value ? 1 : 0),
                  0);
        sd_bus_flush_close_unref(bus);
    }

    // Polls up to 100 times, 20 ms apart, for about two seconds. Unlike the shared helper, it does
    // not check once more after the last sleep.
    template <class F>
    bool eventually(F f) {
        for (int i = 0; i < 100; ++i) {
            if (f()) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The pids start at -1, so TearDown sends no signal to a process that was never started.
    std::string address_;
    int bus_pid_ = -1;
    pid_t mock_pid_ = -1;
};

// Holding both request types yields exactly two inhibitor locks: a sleep:idle lock in block mode
// and a shutdown lock in delay mode. Clearing both types and closing the request must leave logind
// with no locks. The polls allow lock changes to show up with a delay.
TEST_F(MockLogind, PowerRequestHoldsBlockAndDelayLocksUntilCleared) {
    auto api = make_logind_power_requests();
    auto h = api->create_request("Velkin active recording");
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(api->set_request(*h, PowerRequestType::SystemRequired).ok());
    ASSERT_TRUE(api->set_request(*h, PowerRequestType::ExecutionRequired).ok());
    EXPECT_TRUE(eventually([&] { return inhibitors().size() == 2; }));
    auto locks = inhibitors();
    EXPECT_NE(std::find(locks.begin(), locks.end(), "sleep:idle/block"), locks.end());
    EXPECT_NE(std::find(locks.begin(), locks.end(), "shutdown/delay"), locks.end());
    ASSERT_TRUE(api->clear_request(*h, PowerRequestType::ExecutionRequired).ok());
    ASSERT_TRUE(api->clear_request(*h, PowerRequestType::SystemRequired).ok());
    ASSERT_TRUE(api->close_request(*h).ok());
    EXPECT_TRUE(eventually([&] { return inhibitors().empty(); }));
}

// Listening alone takes a sleep delay lock. PrepareForSleep true reports Suspend and drops the
// lock, so suspend is not held up; false reports Resume and takes the lock again.
// PrepareForShutdown true reports Shutdown. seen is only touched under m, both in the callback and
// in the checks.
TEST_F(MockLogind, NoticesArriveAndTheDelayLockIsReleasedForSleep) {
    std::mutex m;
    std::vector<PowerNotice> seen;
    auto source = listen_for_logind_power_notices([&](PowerNotice n) {
        std::lock_guard lock(m);
        seen.push_back(n);
    });
    ASSERT_TRUE(source.ok()) << source.error();
    EXPECT_TRUE(
        eventually([&] { return inhibitors() == std::vector<std::string>{"sleep/delay"}; }));

    emit("PrepareForSleep", true);
    EXPECT_TRUE(eventually([&] { return inhibitors().empty(); }))
        << "the delay lock is dropped once the suspend notice was handled";
    emit("PrepareForSleep", false);
    EXPECT_TRUE(eventually([&] { return inhibitors().size() == 1; })) << "taken again after wake";
    emit("PrepareForShutdown", true);
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(m);
        return seen.size() == 3;
    }));
    // Keeps the lock for the final comparison so a late notice cannot change seen while it is
    // read.
    std::lock_guard lock(m);
    EXPECT_EQ(seen, (std::vector<PowerNotice>{PowerNotice::Suspend, PowerNotice::Resume,
                                              PowerNotice::Shutdown}));
}

}  // namespace
}  // namespace velkin::platform
