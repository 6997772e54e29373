// Runs the recording library's commands through the real dispatcher, with the application's
// folders (data, Desktop, Documents, home) inside a temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "commands/area_binders.h"
#include "commands/dispatcher.h"
#include "common/app_paths.h"
#include "common/clock.h"
#include "common/task_pool.h"
#include "temp_dir.h"

namespace velkin::test {

// Each test gets its own environment variables, command registry and dispatcher, so commands see
// only this test's temporary tree.
class CommandFixture : public ::testing::Test {
  protected:
    TempDir temp;
    std::filesystem::path home = temp / "home";
    std::filesystem::path data_home = temp / "data";
    // Nested under XDG_DATA_HOME by the bundle identifier; SetUp does not create it, so tests can
    // check whether a command does.
    std::filesystem::path app_data = data_home / kBundleIdentifier;
    std::filesystem::path desktop = home / "Desktop";
    std::filesystem::path documents = home / "Documents";
    ManualClock clock{1'700'000'000'999};
    TaskPool async_pool{"test-async", 4};
    // The clock is attached in SetUp before the services are handed to the binders and the
    // dispatcher, so commands read the manual clock.
    CoreServices services;
    CommandRegistry registry;
    std::unique_ptr<Dispatcher> dispatcher;

    void SetUp() override {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(temp / "config");
        // The third argument overwrites any existing value; the variables are set before the
        // commands are bound or invoked, because the tests show that without HOME and
        // XDG_DATA_HOME the data directory cannot be resolved.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (temp / "config").c_str(), 1);
        services.clock = &clock;
        bind_local_store_commands(registry, services);
        // Created last, after binding, so the dispatcher sees every local store command in the
        // registry.
        dispatcher = std::make_unique<Dispatcher>(registry, services, async_pool);
    }

    Result<Json> invoke(const std::string& name, Json args) {
        CommandRequest request;
        request.name = name;
        request.payload = std::move(args);
        // The tests inspect the file system right after this returns and rely on the command
        // having finished by then.
        return invoke_blocking(*dispatcher, std::move(request));
    }
};

}  // namespace velkin::test
