/*
 * Tests the single-instance lock. The first acquire_single_instance call for a directory and name
 * returns a SingleInstanceServer, and its listen callback receives each later start's arguments
 * and working directory. A later call from another process returns HandedOver. The first test
 * forks real child processes for the later starts and waits on a condition variable for both
 * handovers. The second test checks that the lock is free again once the first result is
 * destroyed.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

namespace velkin::platform {
namespace {

namespace fs = std::filesystem;

// mkdtemp fills in the XXXXXX suffix in place and returns the created directory, so each test gets
// its own socket folder.
fs::path temp_dir() {
    char tmpl[] = "/tmp/velkin-single-XXXXXX";
    return mkdtemp(tmpl);
}

TEST(SingleInstance, LaterStartHandsOverItsArgumentsAndTheFirstReceivesThem) {
    fs::path dir = temp_dir();
    auto first = acquire_single_instance(dir, "app", {{"/bin/velkin"}, "/"});
    ASSERT_TRUE(first.ok()) << first.error();
    auto* server = std::get_if<std::unique_ptr<SingleInstanceServer>>(&*first);
    ASSERT_TRUE(server);
    // The socket must grant no permissions at all to other users.
    EXPECT_EQ(fs::status(dir / "app.sock").permissions() & fs::perms::others_all, fs::perms::none);

    std::mutex m;
    std::condition_variable cv;
    std::vector<InstanceHandover> got;
    (*server)->listen([&](InstanceHandover h) {
        std::lock_guard lock(m);
        got.push_back(std::move(h));
        cv.notify_all();
    });

    // A later start is another process: flock() is per open file, so fork a real one.
    for (const char* link : {"velkin://auth?code=1", "velkin://second"}) {
        pid_t pid = fork();
        if (pid == 0) {
            auto later = acquire_single_instance(dir, "app", {{"/bin/velkin", link}, "/home/u"});
            // _exit skips the exit handlers and test teardown the child inherited through fork;
            // only the exit code reports the result.
            _exit(later.ok() && std::holds_alternative<HandedOver>(*later) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::unique_lock lock(m);
    // Waits at most five seconds, so a missing handover fails the assert below instead of hanging
    // the test.
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() == 2; });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"/bin/velkin", "velkin://auth?code=1"}));
    EXPECT_EQ(got[0].cwd, "/home/u");
    EXPECT_EQ(got[1].args[1], "velkin://second");
    lock.unlock();
    // Assigning an error destroys the held server before its directory is removed.
    first = Error{"released"};
    fs::remove_all(dir);
}

TEST(SingleInstance, LockIsFreeAgainAfterTheFirstInstanceEnds) {
    fs::path dir = temp_dir();
    {
        auto first = acquire_single_instance(dir, "app", {{"/bin/velkin"}, "/"});
        // Leaving this block destroys first, which must release the lock so the next call becomes
        // the server again.
        ASSERT_TRUE(first.ok());
    }
    auto again = acquire_single_instance(dir, "app", {{"/bin/velkin"}, "/"});
    ASSERT_TRUE(again.ok()) << again.error();
    EXPECT_TRUE(std::holds_alternative<std::unique_ptr<SingleInstanceServer>>(*again));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velkin::platform
