// The compiled-in configuration the hosts are built from: product identity and versions, the
// main window's definition, security settings, facility settings, package information, the
// default window icon, the interface files, the permission authority and the global scripts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "facilities/permission_authority.h"
#include "common/json.h"
#include "framework/asset_provider.h"

namespace velkin {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0xFF;
    bool operator==(const Rgba&) const = default;
};

// A window as the framework's window configuration describes it. Settings not named by the
// application keep these defaults.
struct WindowDefinition {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool create = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool skip_taskbar = false;
    bool accept_first_mouse = false;
    bool incognito = false;
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    bool disable_input_accessory_view = false;
    bool allow_link_preview = true;
    bool drag_drop_enabled = true;
    std::optional<Rgba> background_color;
    std::string background_throttling;    // "" = the engine's default; "disabled"
    std::string additional_browser_args;  // switches for the web-view engine, kept as data
    // macOS title bar only.
    bool hidden_title = false;
    std::string title_bar_style = "visible";
    std::optional<std::pair<double, double>> traffic_light_position;
};

struct SecuritySettings {
    std::optional<std::string> csp;      // none
    std::optional<std::string> dev_csp;  // none
    bool isolation = false;
    bool global_api_injection = false;
};

struct AppConfiguration {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
    SecuritySettings security;
    std::optional<std::string> tray_icon;
    std::string dev_url;
    std::string frontend_dist;
    Json bundle = Json::object();             // packaging only; nothing at run time
    Json facility_settings = Json::object();  // facility name -> settings
};

struct SemanticVersion {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release, build;
};

struct PackageRecord {
    std::string name;
    SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct WindowIcon {
    std::uint32_t width = 32, height = 32;
    std::vector<std::uint8_t> rgba;  // rows top to bottom
};

struct AppContext {
    AppConfiguration config;
    std::shared_ptr<const AssetProvider> assets;
    WindowIcon default_window_icon;
    PackageRecord package;
    // Which window may call which facility command, and the scopes of their paths and URLs.
    std::shared_ptr<const PermissionAuthority> permissions;
    std::vector<std::string> global_scripts;  // names of the injected scripting interfaces

    const WindowDefinition* window(const std::string& label) const {
        for (const auto& w : config.windows)
            if (w.label == label) return &w;
        return nullptr;
    }
};

// "0.3.77" -> {0, 3, 77}; "1.2.3-beta.1+abc" keeps its parts. Throws std::invalid_argument.
SemanticVersion parse_semantic_version(const std::string& text);

}  // namespace velkin
