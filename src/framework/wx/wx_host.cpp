/*
 * Runs the windowed program as a wx application whose OnInit wires everything together in a fixed
 * order. It builds the window host, publishes it in the services, and creates the shell UI. It
 * then hooks the shell's menu and close handlers, calls windows_ready, creates each configured
 * window marked for creation, and finally runs the setup step. OnExit undoes this in reverse,
 * detaching the shell and clearing the services' window pointer before the objects are freed.
 * run_wx_host installs the application object and hands control to wx's event loop.
 */
#include "framework/wx/wx_host.h"

#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

#include "common/log.h"
#include "framework/wx/wx_shell_ui.h"
#include "framework/wx/wx_window_host.h"
#include "shell_services/shell_handlers.h"

namespace velkin {
namespace {

class VelkinWxApp final : public wxApp {
  public:
    explicit VelkinWxApp(WxHostParts& parts) : parts_(parts) {}

    bool OnInit() override {
        // wx's own command-line parsing stays out: our arguments were read before.
        SetAppName("velkin");
        host_ = std::make_unique<WxWindowHost>(parts_.hub, parts_.context.assets, main_thread_);
        host_->set_default_icon(parts_.context.default_window_icon);
        // Published before the shell UI and windows are built, so code using services.windows
        // during the rest of OnInit finds the host; OnExit clears it again before the host is
        // freed.
        parts_.services.windows = host_.get();
        shell_ui_ = std::make_unique<WxShellUi>(*host_, parts_.context);
        if (auto shell = parts_.services.shell) {
            shell_ui_->set_menu_handler(
                [shell](const std::string& id) { shell->on_menu_event(id); });
            host_->set_close_request_handler([shell](const std::string& label) {
                // Only the main window's close is vetoed and handed to the shell; returning false
                // lets any other window be destroyed.
                if (label != "main") return false;
                shell->on_main_window_close_requested();
                return true;
            });
            shell->attach_ui(shell_ui_.get());
        }
        if (parts_.windows_ready) parts_.windows_ready(*host_);
        for (const auto& definition : parts_.context.config.windows) {
            if (!definition.create) continue;
            if (auto created = host_->create_configured_window(definition); !created) {
                log_err("[host] window " + definition.label +
                        " could not be created: " + created.error());
                // Returning false from OnInit makes wx end without running the event loop.
                return false;
            }
        }
        if (parts_.setup) {
            if (auto setup = parts_.setup(); !setup) {
                log_err("setup step failed: " + setup.error());
                std::fflush(stdout);
                std::_Exit(101);
            }
        }
        return true;
    }

    int OnExit() override {
        if (auto shell = parts_.services.shell) shell->attach_ui(nullptr);
        parts_.services.windows = nullptr;
        // The shell UI goes before the host because it holds a reference to it.
        shell_ui_.reset();
        host_.reset();
        return wxApp::OnExit();
    }

  private:
    WxHostParts& parts_;
    WxMainThread main_thread_;
    std::unique_ptr<WxWindowHost> host_;
    std::unique_ptr<WxShellUi> shell_ui_;
};

}  // namespace

int run_wx_host(WxHostParts& parts, int argc, char** argv) {
    wxApp::SetInstance(new VelkinWxApp(parts));
    // Only the program name reaches wx (argc 1, or 0 with no arguments at all), so wx parses no
    // options.
    int wx_argc = argc > 0 ? 1 : 0;
    return wxEntry(wx_argc, argv);
}

}  // namespace velkin
