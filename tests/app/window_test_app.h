// The windowed program's parts under Xvfb, for tests: the core with every command bound, the
// facility bodies as start-up attaches them (velkin.db in a temporary data directory), the
// window facilities, and the wx window host with the shell's windowing on the test pages of
// tests/app/window_pages. The test's scenario runs on a driver thread (window operations wait
// for the main thread); pages report back by emitting "fixture-report".
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app_context_builder.h"
#include "app/app_runtime.h"
#include "app/facility_bodies.h"
#include "app/hosts.h"
#include "framework/embedded_asset_table.h"
#include "framework/wx/wx_shell_ui.h"
#include "framework/wx/wx_window_host.h"
#include "shell_services/shell_handlers.h"

namespace velkin {
const EmbeddedAssetData& window_page_data();
}

namespace velkin::testing {

class WindowTestApp {
  public:
    WindowTestApp() {
        data_dir_ = std::filesystem::temp_directory_path() /
                    ("velkin-window-test-" + std::to_string(::getpid()));
        std::filesystem::remove_all(data_dir_);
        std::filesystem::create_directories(data_dir_);
        ::setenv("XDG_DATA_HOME", data_dir_.c_str(), 1);

        wxApp::SetInstance(new wxApp);
        int argc = 1;
        static char name[] = "velkin_window_tests";
        static char* argv[] = {name, nullptr};
        started_ = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
        if (!started_) return;

        runtime_.bind_commands();
        context_.emplace(app::build_app_context(nullptr));
        runtime_.facility_env = app::attach_facility_bodies(runtime_, *context_, {"velkin"});
        host_ = std::make_unique<WxWindowHost>(
            *runtime_.hub, std::make_shared<EmbeddedAssetTable>(window_page_data()), main_);
        runtime_.services.windows = host_.get();
        ui_ = std::make_unique<WxShellUi>(*host_, *context_);
        runtime_.services.shell->attach_ui(ui_.get());
        app::attach_window_facilities(runtime_, *host_);
        runtime_.hub->listen("fixture-report", [this](const std::string& from, const Json& p) {
            std::lock_guard lock(mutex_);
            reports_.push_back({from, p});
            changed_.notify_all();
        });
    }

    ~WindowTestApp() {
        if (started_) {
            runtime_.services.shell->attach_ui(nullptr);
            runtime_.services.windows = nullptr;
            ui_.reset();
            host_.reset();
            wxEntryCleanup();
        }
        std::error_code ec;
        std::filesystem::remove_all(data_dir_, ec);
    }

    bool started() const { return started_; }
    app::AppRuntime& runtime() { return runtime_; }
    WxWindowHost& host() { return *host_; }
    WxShellUi& shell_ui() { return *ui_; }

    // Runs `scenario` on a driver thread while the event loop runs; the loop ends when it
    // returns (or after a generous guard, so a hung page fails the test instead of hanging it).
    void run(std::function<void()> scenario) {
        std::thread driver([&] {
            scenario();
            main_.post([] { wxTheApp->ExitMainLoop(); });
        });
        wxTimer guard;
        guard.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            {
                std::lock_guard lock(mutex_);
                gave_up_ = true;
                changed_.notify_all();
            }
        });
        guard.StartOnce(60000);
        wxTheApp->OnRun();
        guard.Stop();
        driver.join();
    }

    // A command through the dispatcher, as a page's invoke reaches it (from the driver thread).
    Result<Json> command(const std::string& name, Json args = Json::object()) {
        CommandRequest request;
        request.name = name;
        request.payload = std::move(args);
        return invoke_blocking(*runtime_.dispatcher, std::move(request));
    }

    // Runs `op` on the main thread and waits for it (from the driver thread).
    void on_main(std::function<void()> op) {
        (void)host_->run_on_main([&]() -> Status {
            op();
            return {};
        });
    }

    struct Report {
        std::string from;
        Json payload;
    };
    // Waits for the first report (after `after` of them) that `match` accepts; nothing when the
    // guard fired first.
    std::optional<Report> wait_for(std::function<bool(const Report&)> match) {
        std::unique_lock lock(mutex_);
        std::size_t seen = 0;
        for (;;) {
            for (; seen < reports_.size(); ++seen)
                if (match(reports_[seen])) return reports_[seen];
            if (gave_up_) return std::nullopt;
            changed_.wait(lock);
        }
    }
    std::optional<Report> wait_for_step(const std::string& step) {
        return wait_for([&](const Report& r) { return r.payload.value("step", "") == step; });
    }

  private:
    std::filesystem::path data_dir_;
    bool started_ = false;
    app::AppRuntime runtime_;
    std::optional<AppContext> context_;
    WxMainThread main_;
    std::unique_ptr<WxWindowHost> host_;
    std::unique_ptr<WxShellUi> ui_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
    bool gave_up_ = false;
};

inline bool have_display() {
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// The X window id of a wx frame (main thread): GDK's own accessor, looked up at run time like
// the host does, so the tests need no GTK headers.
inline unsigned long x_window_of(wxWindow* frame) {
    using GetWindow = void* (*)(void*);
    using GetXid = unsigned long (*)(void*);
    auto get_window = reinterpret_cast<GetWindow>(::dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    auto get_xid = reinterpret_cast<GetXid>(::dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!frame || !get_window || !get_xid) return 0;
    void* gdk_window = get_window(frame->GetHandle());
    return gdk_window ? get_xid(gdk_window) : 0;
}

// Waits until the X server has handled every request GDK sent (main thread), so another client
// sees what the windows were just told.
inline void sync_with_x_server() {
    using GetDisplay = void* (*)();
    using Sync = void (*)(void*);
    auto display = reinterpret_cast<GetDisplay>(::dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    auto sync = reinterpret_cast<Sync>(::dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    if (display && sync && display()) sync(display());
}

}  // namespace velkin::testing
