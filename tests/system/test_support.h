// Helpers of the system tests: a temporary folder, environment variables set for one test, and
// a dispatcher over the system commands with scripted platform services.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "common/task_pool.h"
#include "platform/fake/recording_permission_store.h"
#include "platform/fake/recording_settings_opener.h"
#include "platform/fake/scripted_microphone_probe.h"
#include "platform/fake/scripted_mount_table.h"
#include "platform/fake/scripted_screen_capture.h"
#include "system/system_services.h"

namespace velkin::system {
namespace fs = std::filesystem;
}

namespace velkin::system::testing {

// Makes a unique folder under the system temporary directory and removes it with everything inside
// when the object is destroyed.
class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer of this
        // string rather than a temporary.
        std::string pattern = (fs::temp_directory_path() / "velkin-system-XXXXXX").string();
        path_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing; a folder that cannot be
        // removed is left behind silently.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    // Joins a name under the folder, so `data / "applications"` gives `<folder>/applications`
    // without touching the disk.
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// Creates every missing parent folder first, so a nested path can be written in one call; any
// existing file is truncated and replaced.
inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string, because the iterator starts at end on a
    // failed stream.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets (or, with nullopt, removes) environment variables and puts them back afterwards.
class ScopedEnv {
  public:
    // Only the first set of a name records the value to restore. For example, with HOME=/h,
    // set("HOME","a") then set("HOME","b") still puts back /h.
    ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // A variable that was absent is saved as nullopt, so the destructor removes it again
            // instead of leaving the test's value.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
        // Returning *this lets calls chain, as in set("XDG_DATA_HOME", nullopt).set("HOME",
        // "relative").
        return *this;
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// A scripted launch-at-login facility.
class ScriptedLaunchAtLogin final : public LaunchAtLogin {
  public:
    // With fail_change set, enable and disable return an error carrying that text and leave
    // `enabled` as it was.
    Status enable() override {
        if (fail_change) return Error{*fail_change};
        enabled = true;
        return {};
    }
    Status disable() override {
        if (fail_change) return Error{*fail_change};
        enabled = false;
        return {};
    }
    Result<bool> is_enabled() override {
        // Counts every query, failing ones included, so a test can check how often the state was
        // asked for.
        ++queries;
        if (fail_query) return Error{"cannot tell"};
        return enabled;
    }
    bool enabled = false;
    bool fail_query = false;
    std::optional<std::string> fail_change;
    int queries = 0;
};

// Scripted services for every system command.
struct FakeSystem {
    // The shared pointers let the test script and inspect the same objects that the returned
    // services use.
    std::shared_ptr<platform::ScriptedMicrophoneProbe> microphone =
        std::make_shared<platform::ScriptedMicrophoneProbe>();
    std::shared_ptr<platform::ScriptedScreenCapture> screen =
        std::make_shared<platform::ScriptedScreenCapture>();
    std::shared_ptr<platform::RecordingPermissionStore> consent =
        std::make_shared<platform::RecordingPermissionStore>();
    std::shared_ptr<platform::RecordingSettingsOpener> settings =
        std::make_shared<platform::RecordingSettingsOpener>();
    std::shared_ptr<ScriptedLaunchAtLogin> autostart = std::make_shared<ScriptedLaunchAtLogin>();
    std::shared_ptr<platform::ScriptedMountTable> mounts =
        std::make_shared<platform::ScriptedMountTable>();
    // Read only when called, through lambdas capturing this; later changes are seen, and the
    // FakeSystem must outlive any services built from it.
    std::optional<std::string> executable = "/opt/Velkin Desktop/bin/velkin";
    std::optional<std::string> os_release = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";

    SystemServices services() {
        SystemServices s;
        s.permissions = permission_platform(nullptr);
        s.mounts = mounts;
        s.os_release = [this] { return os_release; };
        s.app_version = "0.3.77";
        return s;
    }
    PermissionPlatform permission_platform(const Clock* clock) {
        PermissionPlatform p;
        p.microphone = microphone;
        p.screen = screen;
        p.consent = consent;
        p.settings = settings;
        p.launch_at_login = autostart;
        p.executable_path = [this] { return executable; };
        p.clock = clock;
        return p;
    }
};

// The system commands bound over `system`, answered through the real dispatcher.
class CommandHarness {
  public:
    // Without a clock, the clock already in the default CoreServices stays in place.
    explicit CommandHarness(SystemServices system, const Clock* clock = nullptr) {
        if (clock) services_.clock = clock;
        bind_system_commands_with(registry_, services_, std::move(system));
    }
    Result<Json> invoke(const std::string& name, Json args = Json::object()) {
        return invoke_blocking(dispatcher_, CommandRequest{name, std::move(args)});
    }

  private:
    CommandRegistry registry_;
    CoreServices services_;
    TaskPool pool_{"async", 2};
    // Declared last, so the registry, services and pool it refers to are built before it and
    // destroyed after it.
    Dispatcher dispatcher_{registry_, services_, pool_};
};

}  // namespace velkin::system::testing
