// The real window under Xvfb: the fixture page loads from the application's scheme (a module
// script importing another), invokes a shell command through the web-view bridge and gets its
// reply, and an event emitted by the core reaches the page. Skipped without a display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cstdlib>
#include <thread>

#include "commands/area_binders.h"
#include "fixture_assets.h"
#include "framework/wx/app_origin.h"
#include "framework/wx/system_opener.h"
#include "framework/wx/wx_window_host.h"

namespace velkin {
namespace {

TEST(WindowHost, PageInvokesAShellCommandAndHearsACoreEvent) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY (scripts/test.sh starts Xvfb)";

    int argc = 1;
    char name[] = "velkin_window_tests";
    char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());

    FacilityRegistry facilities;
    BridgeHub hub(facilities);
    CommandRegistry registry;
    CoreServices services;
    bind_shell_commands(registry, services);
    TaskPool pool("async-test", 2);
    Dispatcher dispatcher(registry, services, pool);
    hub.set_dispatcher(&dispatcher);
    WxMainThread main_thread;
    {
        WxWindowHost host(hub, std::make_shared<EmbeddedAssetTable>(fixture_asset_data()),
                          main_thread);

        std::vector<Json> reports;
        std::thread worker;
        std::vector<bool> ops;
        wxSize overlay_size;
        bool overlay_shown = false;
        std::vector<std::string> loaded;
        host.set_page_loaded_handler([&](const std::string& label) {
            loaded.push_back(label);
            if (label == "second") {
                EXPECT_TRUE(
                    host.run_script(
                            "second",
                            "window.webkit.messageHandlers.velkin.postMessage(JSON.stringify("
                            "{kind:'emit',event:'fixture-report',payload:{step:'second',"
                            "text:document.body.textContent.trim()},target:null}))")
                        .ok());
            }
        });
        hub.listen("fixture-report", [&](const std::string& from, const Json& payload) {
            reports.push_back(payload);
            if (payload["step"] == "second") {
                EXPECT_EQ(from, "second");
                wxTheApp->ExitMainLoop();
                return;
            }
            EXPECT_EQ(from, "main");
            if (payload["step"] == "invoke") hub.emit("fixture-ping", Json{{"n", 1}});
            if (payload["step"] == "event") {
                // Window operations from a worker thread, as asynchronous commands make them:
                // each waits for the main thread.
                worker = std::thread([&] {
                    WindowOptions overlay;
                    overlay.label = "overlay";
                    overlay.url = "overlay.html?platform=zoom";
                    overlay.visible = false;
                    overlay.decorations = false;
                    overlay.always_on_top = true;
                    overlay.skip_taskbar = true;
                    ops.push_back(host.create_window(overlay).ok());
                    ops.push_back(host.set_size("overlay", 320, 90).ok());
                    ops.push_back(host.set_position("overlay", 40, 50).ok());
                    ops.push_back(host.show("overlay").ok());
                    main_thread.post([&] {
                        wxFrame* frame = host.frame("overlay");
                        overlay_size = frame ? frame->GetClientSize() : wxSize();
                        overlay_shown = frame && frame->IsShown();
                    });
                    ops.push_back(host.hide("overlay").ok());
                    ops.push_back(host.close("overlay").ok());
                    ops.push_back(!host.has_window("overlay"));
                    ops.push_back(!host.focus("overlay").ok());
                    // The first window goes while another one loads: our pages are still served.
                    WindowOptions second;
                    second.label = "second";
                    second.url = "docs/";
                    ops.push_back(host.create_window(second).ok());
                    ops.push_back(host.close("main").ok());
                });
            }
        });

        WindowOptions options;
        options.label = "main";
        options.url = "index.html";
        options.width = 400;
        options.height = 300;
        options.background_color = "#F9F8F4";
        ASSERT_TRUE(host.create_window(options).ok());
        EXPECT_FALSE(host.create_window(options).ok()) << "labels are unique";
        EXPECT_TRUE(host.has_window("main"));
        EXPECT_FALSE(host.show("overlay").ok());

        wxTimer timeout;
        timeout.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxTheApp->ExitMainLoop(); });
        timeout.StartOnce(30000);
        wxTheApp->OnRun();
        timeout.Stop();
        if (worker.joinable()) worker.join();

        ASSERT_EQ(reports.size(), 3u) << "the pages did not report back in time";
        const Json& invoke = reports[0];
        EXPECT_EQ(invoke["reply"].dump(), R"({"kind":"reply","id":1,"ok":true,"value":[]})");
        EXPECT_EQ(invoke["unknown"]["error"], "Command no_such_command not found");
        EXPECT_EQ(invoke["origin"], kAppOrigin);
        EXPECT_EQ(invoke["answer"], 42) << "the module script imported its module";
        EXPECT_EQ(invoke["secure"], true) << "the scheme is registered as secure";
        EXPECT_EQ(invoke["storage"], true) << "local storage works on our origin";
        EXPECT_EQ(reports[1]["payload"].dump(), R"({"n":1})");
        ASSERT_FALSE(loaded.empty());
        EXPECT_EQ(loaded[0], "main");
        EXPECT_EQ(ops, std::vector<bool>(10, true));
        EXPECT_EQ(reports[2]["text"], "docs") << "served after the first window was gone";
        EXPECT_FALSE(host.has_window("main"));
        EXPECT_EQ(overlay_size, wxSize(320, 90));
        EXPECT_TRUE(overlay_shown);
    }
    wxEntryCleanup();
}

TEST(WindowHost, AppUrlsAndExternalLinks) {
    EXPECT_EQ(app_url("index.html"), "velkinapp://localhost/index.html");
    EXPECT_EQ(app_url("auto-record-popup.html?platform=zoom"),
              "velkinapp://localhost/auto-record-popup.html?platform=zoom");
    EXPECT_TRUE(is_app_url("velkinapp://localhost/x"));
    EXPECT_FALSE(is_app_url("velkinapp://localhost.evil/x"));
    EXPECT_FALSE(is_app_url("https://localhost/"));
    EXPECT_TRUE(is_external_link("https://example.com/a?b=c"));
    EXPECT_TRUE(is_external_link("MAILTO:a@b.c"));
    EXPECT_TRUE(is_external_link("tel:+123"));
    EXPECT_FALSE(is_external_link("file:///etc/passwd"));
    EXPECT_FALSE(is_external_link("javascript:alert(1)"));
    EXPECT_FALSE(is_external_link("velkin://open"));
    EXPECT_FALSE(is_external_link("https://a\n--b"));
}

}  // namespace
}  // namespace velkin
