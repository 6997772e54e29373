/*
 * Assembles the AppContext that the hosts start from: product identity and versions, one window
 * definition labelled main, per-facility settings keyed by facility name, the asset provider
 * passed in, a drawn default icon, the package record, a permission authority with default
 * settings and the global script names. Only compiled-in build settings feed it, so every call
 * yields the same context.
 */
#include "facilities/updater_settings.h"
#include "app/app_context_builder.h"

#include "app/app_settings.h"
#include "common/app_paths.h"

namespace velkin::app {
namespace {

WindowDefinition main_window() {
    WindowDefinition w;
    w.label = "main";
    w.url = "index.html";
    w.title = "";
    w.width = 1186;
    w.height = 800;
    w.min_width = 791;
    w.min_height = 800;
    w.drag_drop_enabled = false;
    w.background_color = Rgba{0xF9, 0xF8, 0xF4, 0xFF};
    w.background_throttling = "disabled";
    w.additional_browser_args = kMainWindowBrowserArgs;
    w.hidden_title = true;
    w.title_bar_style = "overlay";
    w.traffic_light_position = std::pair<double, double>{-9999, -9999};
    return w;
}

// The build's settings when given, else the product's own endpoints and signing key.
Json updater_settings() {
    Json endpoints = Json::array();
    // Only non-empty build endpoints are kept, so setting just endpoint 1 gives a one-entry list;
    // the two defaults are used only when both are empty.
    for (const char* e : {kUpdateEndpoint1, kUpdateEndpoint2})
        if (*e) endpoints.push_back(e);
    if (endpoints.empty()) endpoints = {kDefaultUpdateEndpoint1, kDefaultUpdateEndpoint2};
    // The public key falls back to its default on its own, whatever happened to the endpoints.
    return Json{{"endpoints", endpoints},
                {"pubkey", *kUpdatePublicKey ? kUpdatePublicKey : kDefaultUpdatePublicKey}};
}

// The default window icon: a 32x32 disc in the product's dark ink on transparent ground.
WindowIcon default_icon() {
    WindowIcon icon;
    icon.rgba.resize(32 * 32 * 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Centring at 15.5 makes the disc symmetric over pixels 0..31; corner pixel (0,0)
            // gives 15.5² + 15.5² = 480.5 > 225, so it stays transparent.
            double dx = x - 15.5, dy = y - 15.5;
            bool inside = dx * dx + dy * dy <= 15.0 * 15.0;
            // Row-major RGBA, four bytes per pixel: pixel (x=1, y=1) starts at byte (1*32+1)*4 =
            // 132.
            std::uint8_t* p = &icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4)];
            p[0] = 0x1F;
            p[1] = 0x1E;
            p[2] = 0x1B;
            p[3] = inside ? 0xFF : 0x00;
        }
    }
    return icon;
}

}  // namespace

AppContext build_app_context(std::shared_ptr<const AssetProvider> assets) {
    AppContext ctx;
    ctx.config.product_name = "Velkin";
    ctx.config.version = kAppVersion;
    ctx.config.identifier = kBundleIdentifier;
    ctx.config.windows.push_back(main_window());
    ctx.config.security = SecuritySettings{std::nullopt, std::nullopt, false, true};
    ctx.config.tray_icon = std::nullopt;
    ctx.config.dev_url = "http://localhost:1420/";
    ctx.config.frontend_dist = "../dist";
    // Each key names the facility that reads the object; the updater gets an endpoint list and a
    // public key.
    ctx.config.facility_settings["updater"] = updater_settings();
    ctx.config.facility_settings["deep-link"] = Json{{"desktop", {{"schemes", {"velkin"}}}}};
    ctx.config.facility_settings["sql"] = Json{{"preload", {"sqlite:velkin.db"}}};
    ctx.assets = std::move(assets);
    ctx.default_window_icon = default_icon();
    ctx.package = PackageRecord{"Velkin", parse_semantic_version(kAppVersion), "you",
                                "Velkin - Voice Recording & Transcription App", kPackageName};
    ctx.permissions = std::make_shared<const PermissionAuthority>(PermissionSettings{});
    ctx.global_scripts = {
        "core", "autostart", "clipboard-manager", "deep-link", "dialog", "fs",
        "http", "opener",    "process",           "shell",     "sql",    "updater"};
    return ctx;
}

}  // namespace velkin::app
