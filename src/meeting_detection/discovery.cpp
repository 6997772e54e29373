// Discovery keeps nothing between calls: one process snapshot and one window listing per cycle.
#include "meeting_detection/discovery.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "platform/unicode_case.h"

namespace velkin::meetings {
namespace {

// Executables that host an app's web content; they count only as direct children of a process that
// matched a profile.
constexpr std::array<std::string_view, 2> kWebViewChildren = {"msedgewebview2.exe", "webview2.exe"};
// Windows names; exe_name_matches also accepts each one without its ".exe", so "chrome" matches as
// well.
constexpr std::array<std::string_view, 7> kBrowserExes = {
    "chrome.exe", "msedge.exe", "firefox.exe", "brave.exe", "opera.exe", "arc.exe", "vivaldi.exe"};

// A plain byte comparison; a suffix longer than s never matches.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Browsers whose Linux process names are not their Windows names without ".exe" (Debian's
// Chromium and Firefox ESR, Vivaldi's real binary).
constexpr std::array<std::string_view, 3> kLinuxBrowserExes = {"chromium", "firefox-esr",
                                                               "vivaldi-bin"};

// Expects an already lower-cased name. The Windows list is matched with or without ".exe", and the
// Linux-only list is matched exactly.
bool is_browser_exe(std::string_view lowered_exe) {
    for (auto b : kBrowserExes) {
        if (exe_name_matches(lowered_exe, b)) return true;
    }
    for (auto b : kLinuxBrowserExes) {
        if (lowered_exe == b) return true;
    }
    return false;
}

bool is_webview_child(std::string_view exe) {
    // Lowers ASCII only, while names elsewhere in this file are lowered with lower_unicode.
    const std::string lowered = platform::lower_ascii(exe);
    for (auto w : kWebViewChildren) {
        if (exe_name_matches(lowered, w)) return true;
    }
    return false;
}

}  // namespace

// Case-sensitive, so callers lower both sides first. A listed "zoom.exe" matches a reported
// "zoom.exe" or "zoom", but a listed "zoom" does not match "zoom.exe".
bool exe_name_matches(std::string_view reported, std::string_view listed) {
    if (reported == listed) return true;
    return ends_with(listed, ".exe") && reported == listed.substr(0, listed.size() - 4);
}

// Three passes share `taken`, so each pid yields at most one candidate. The first pass takes the
// process the state machine is tracking, the second takes processes named by a profile together
// with their web-view children, and the third takes browser windows whose titles match a profile.
// Later passes skip pids already taken. Every candidate starts with no signals, a count of 0 and
// matched false, for the scan to fill in.
std::vector<MeetingCandidate> discover_meeting_apps(const std::vector<MeetingAppProfile>& profiles,
                                                    const std::optional<TrackedProcess>& tracked,
                                                    platform::ProcessList& processes,
                                                    platform::WindowList& windows) {
    const std::vector<platform::ProcessEntry> snapshot = processes.snapshot();
    std::vector<MeetingCandidate> out;
    std::unordered_set<std::uint32_t> taken;
    // First entry per pid, and its lower-cased executable name.
    std::unordered_map<std::uint32_t, size_t> first_by_pid;
    // Lowered names are computed once per entry and indexed like the snapshot.
    std::vector<std::string> lowered(snapshot.size());
    for (size_t i = 0; i < snapshot.size(); ++i) {
        // emplace keeps the earliest index when a pid appears twice.
        first_by_pid.emplace(snapshot[i].pid, i);
        lowered[i] = platform::lower_unicode(snapshot[i].exe);
    }

    auto add = [&](std::string app, std::optional<std::string> url, const std::string& platform_id,
                   size_t profile_index, std::uint32_t pid) {
        taken.insert(pid);
        out.push_back(
            {std::move(app), std::move(url), platform_id, profile_index, pid, {}, 0, false});
    };

    // The tracked process stays a candidate while its pid is in the snapshot. It keeps its
    // platform and profile index even if its name no longer matches, and it gets no URL.
    if (tracked) {
        auto it = first_by_pid.find(tracked->pid);
        if (it != first_by_pid.end()) {
            add(snapshot[it->second].exe, std::nullopt, tracked->platform_id,
                tracked->profile_index, tracked->pid);
        }
    }

    for (size_t pi = 0; pi < profiles.size(); ++pi) {
        const MeetingAppProfile& profile = profiles[pi];
        if (profile.process_names.empty()) continue;
        std::vector<std::string> names;
        // Profile names are lowered on each call so they compare with the lowered executable
        // names.
        for (const auto& n : profile.process_names) names.push_back(platform::lower_unicode(n));
        for (size_t i = 0; i < snapshot.size(); ++i) {
            bool hit = false;
            for (const auto& n : names) {
                if (exe_name_matches(lowered[i], n)) {
                    hit = true;
                    break;
                }
            }
            // A pid already taken, such as the tracked one, is not added twice.
            if (!hit || taken.count(snapshot[i].pid)) continue;
            const auto& parent = snapshot[i];
            add(parent.exe, std::nullopt, profile.platform_id, pi, parent.pid);
            // Only direct children (parent_pid equal to this pid) count, so a web view nested
            // under a child is not found.
            for (const auto& child : snapshot) {
                if (child.parent_pid != parent.pid || taken.count(child.pid)) continue;
                if (!is_webview_child(child.exe)) continue;
                // The label names both processes: parent "app.exe" with child "webview2.exe" gives
                // "app.exe (webview2.exe)", while the pid is the child's.
                add(parent.exe + " (" + child.exe + ")", std::nullopt, profile.platform_id, pi,
                    child.pid);
            }
        }
    }

    const std::vector<platform::WindowEntry> listed = windows.visible_windows();
    // Without profiles or visible windows, only the process-based candidates are returned.
    if (profiles.empty() || listed.empty()) return out;
    std::vector<std::string> titles(listed.size());
    for (size_t w = 0; w < listed.size(); ++w) titles[w] = platform::lower_unicode(listed[w].title);
    for (size_t pi = 0; pi < profiles.size(); ++pi) {
        const MeetingAppProfile& profile = profiles[pi];
        // A profile with neither URL patterns nor title hints cannot match a window.
        if (profile.url_patterns.empty() && profile.title_hints.empty()) continue;
        std::vector<std::string> patterns, hints;
        for (const auto& p : profile.url_patterns) patterns.push_back(platform::lower_unicode(p));
        for (const auto& h : profile.title_hints) hints.push_back(platform::lower_unicode(h));
        for (size_t w = 0; w < listed.size(); ++w) {
            const auto& window = listed[w];
            if (taken.count(window.pid)) continue;
            auto it = first_by_pid.find(window.pid);
            // Only windows of browser processes count; a window whose pid is missing from the
            // snapshot is skipped.
            if (it == first_by_pid.end() || !is_browser_exe(lowered[it->second])) continue;
            bool hit = false;
            // A URL pattern only needs to occur somewhere in the lowered title, while a hint must
            // equal the whole lowered title.
            for (const auto& p : patterns) hit = hit || titles[w].find(p) != std::string::npos;
            for (const auto& h : hints) hit = hit || titles[w] == h;
            if (!hit) continue;
            // The app is the lowered browser executable, and the url field holds the window's
            // title in its original case. The break takes at most one window per profile.
            add(lowered[it->second], window.title, profile.platform_id, pi, window.pid);
            break;
        }
    }
    return out;
}

// Lower-cases `name` and accepts it on any of five rules, tried in order: a listed name anywhere
// inside it, an exact bundle identifier, a shim identifier followed by ".app.", a listed Windows
// executable inside a name ending in ".exe", or a Windows executable name without ".exe" as the
// whole name.
bool is_browser_name(std::string_view name) {
    static const std::array<std::string_view, 26> kNames = {"google chrome",
                                                            "google chrome canary",
                                                            "arc",
                                                            "dia",
                                                            "firefox",
                                                            "safari",
                                                            "microsoft edge",
                                                            "brave browser",
                                                            "chromium",
                                                            "opera",
                                                            "vivaldi",
                                                            "zen browser",
                                                            "orion",
                                                            "floorp",
                                                            "duckduckgo browser",
                                                            "duckduckgo",
                                                            "sigmaos",
                                                            "comet",
                                                            "chatgpt",
                                                            "gnome web",
                                                            "icab",
                                                            "omniweb",
                                                            "webkit minibrowser",
                                                            "waterfox",
                                                            "librewolf",
                                                            "thorium"};
    static const std::array<std::string_view, 32> kBundleIds = {
        "com.apple.safari",
        "com.google.chrome",
        "com.google.chrome.canary",
        "com.microsoft.edgemac",
        "com.brave.browser",
        "company.thebrowser.browser",
        "company.thebrowser.dia",
        "org.mozilla.firefox",
        "org.mozilla.firefoxbeta",
        "org.mozilla.firefoxdeveloperedition",
        "org.mozilla.nightly",
        "com.vivaldi.vivaldi",
        "org.chromium.chromium",
        "com.sigmaos.sigmaos.macos",
        "com.operasoftware.opera",
        "ai.perplexity.comet",
        "com.openai.chat",
        "com.hestamoravel.duckduckgo",
        "com.duckduckgo.macos.browser",
        "com.nickvision.browser",
        "com.hestamoravel.icab",
        "de.icab.icab",
        "com.hestamoravel.omniweb",
        "org.webkit.minibrowser",
        "com.hestamoravel.orion",
        "com.hestamoravel.waterfox",
        "net.hestamoravel.waterfox",
        "org.hestamoravel.librewolf",
        "io.hestamoravel.librewolf",
        "com.hestamoravel.thorium",
        "com.hestamoravel.floorp",
        "com.hestamoravel.zen"};
    static const std::array<std::string_view, 12> kShimIds = {
        "com.google.chrome",         "com.google.chrome.canary", "com.microsoft.edgemac",
        "com.brave.browser",         "com.vivaldi.vivaldi",      "com.operasoftware.opera",
        "org.chromium.chromium",     "ai.perplexity.comet",      "company.thebrowser.dia",
        "com.sigmaos.sigmaos.macos", "com.openai.chat",          "com.hestamoravel.thorium"};

    const std::string lowered = platform::lower_unicode(name);
    // A substring match, so "mozilla firefox" is accepted through "firefox".
    for (auto n : kNames) {
        if (lowered.find(n) != std::string::npos) return true;
    }
    for (auto id : kBundleIds) {
        if (lowered == id) return true;
    }
    for (auto id : kShimIds) {
        // rfind starting at position 0 only looks for the prefix at the very start.
        const std::string prefix = std::string(id) + ".app.";
        if (lowered.rfind(prefix, 0) == 0) return true;
    }
    if (ends_with(lowered, ".exe")) {
        for (auto b : kBrowserExes) {
            if (lowered.find(b) != std::string::npos) return true;
        }
    }
    // Linux browser executables carry no ".exe": "chrome", "msedge", "brave" and the rest.
    for (auto b : kBrowserExes) {
        if (lowered == b.substr(0, b.size() - 4)) return true;
    }
    return false;
}

// An exact, case-sensitive lookup of the id: "zoom" gives "Zoom", while "Zoom" or an unknown id
// gives "Meeting".
std::string platform_display_name(std::string_view platform_id) {
    static const std::array<std::pair<std::string_view, std::string_view>, 10> kNames = {{
        {"zoom", "Zoom"},
        {"teams", "Microsoft Teams"},
        {"google_meet", "Google Meet"},
        {"slack", "Slack Huddle"},
        {"facetime", "FaceTime"},
        {"webex", "Webex"},
        {"discord", "Discord"},
        {"whatsapp", "WhatsApp Call"},
        {"telegram", "Telegram"},
        {"signal", "Signal"},
    }};
    for (const auto& [id, display] : kNames) {
        if (id == platform_id) return std::string(display);
    }
    return "Meeting";
}

}  // namespace velkin::meetings
