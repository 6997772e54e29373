// Accessibility tree through AT-SPI. The application whose process id matches is looked up among
// the desktop's applications; its visible top-level children (frames, dialogs) are the windows,
// and a window search walks its descendants depth first, reading each element's name and
// accessible id, up to AccessibilityTree::kNodeCap elements.
//
// Role texts: the detector's signals name control types the way Windows UI Automation reports
// them ("Button", "CheckBox", "MenuBarItem"), so the common AT-SPI roles are mapped onto those
// names; any other role keeps AT-SPI's own role name.
//
// libatspi keeps process-wide connection state and is not thread-safe: every call goes through
// one process-wide lock. Its bus connection is moved off the default main context (which the GUI
// toolkit iterates on the main thread) onto a private one that only the reading thread drains,
// under the same lock, so AT-SPI's own message handling never runs beside our calls. Without a
// session bus nothing is initialised and no process has windows.
#include <atspi/atspi.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/accessibility_tree.h"

namespace velkin::platform {
namespace {

std::mutex& atspi_mutex() {
    static std::mutex m;
    return m;
}

// The private main context of AT-SPI's connection; null until AT-SPI is usable. Tried once.
GMainContext* atspi_context() {
    static GMainContext* const context = []() -> GMainContext* {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) return nullptr;
        const int rc = atspi_init();
        if (rc != 0 && rc != 1) return nullptr;
        atspi_set_timeout(2000, 5000);  // milliseconds per call; a hung application costs little
        GMainContext* own = g_main_context_new();
        atspi_set_main_context(own);
        return own;
    }();
    return context;
}

// Handles what arrived on the connection since the last call (signals AT-SPI listens to for
// its caches), so nothing piles up.
bool atspi_ready() {
    GMainContext* context = atspi_context();
    if (!context) return false;
    while (g_main_context_iteration(context, FALSE)) {
    }
    return true;
}

std::optional<std::string> take_text(gchar* text, GError* error) {
    if (error) {
        g_error_free(error);
        g_free(text);
        return std::nullopt;
    }
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::optional<std::string> read_name(AtspiAccessible* a) {
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_name(a, &error);
    return take_text(text, error);
}

std::optional<std::string> read_id(AtspiAccessible* a) {
    GError* error = nullptr;
    gchar* text = atspi_accessible_get_accessible_id(a, &error);
    return take_text(text, error);
}

std::string read_role(AtspiAccessible* a) {
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(a, &error);
    if (error) {
        g_error_free(error);
        return "";
    }
    switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_PUSH_BUTTON_MENU:
            return "Button";
        case ATSPI_ROLE_CHECK_BOX:
            return "CheckBox";
        case ATSPI_ROLE_MENU:
            return "MenuBarItem";
        case ATSPI_ROLE_MENU_ITEM:
            return "MenuItem";
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_DIALOG:
            return "Window";
        default:
            break;
    }
    gchar* name = atspi_accessible_get_role_name(a, &error);
    return take_text(name, error).value_or("");
}

// Failed calls of the current search; a search gives up after a few, so an application that
// stopped answering costs a few call time-outs rather than one per element.
thread_local int failed_calls = 0;
constexpr int kMaxFailedCalls = 3;

int child_count(AtspiAccessible* a) {
    GError* error = nullptr;
    int n = atspi_accessible_get_child_count(a, &error);
    if (error) {
        g_error_free(error);
        ++failed_calls;
        return 0;
    }
    return n;
}

AtspiAccessible* child_at(AtspiAccessible* a, int i) {
    GError* error = nullptr;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &error);
    if (error) {
        g_error_free(error);
        ++failed_calls;
        if (child) g_object_unref(child);
        return nullptr;
    }
    return child;
}

bool is_visible(AtspiAccessible* a) {
    AtspiStateSet* states = atspi_accessible_get_state_set(a);
    if (!states) return false;
    bool visible = atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    g_object_unref(states);
    return visible;
}

class AtspiAccessibilityTree final : public AccessibilityTree {
  public:
    ~AtspiAccessibilityTree() override {
        std::lock_guard lock(atspi_mutex());
        release_windows();
    }

    std::vector<AccessibleWindow> process_windows(std::uint32_t pid) override {
        std::vector<AccessibleWindow> out;
        std::lock_guard lock(atspi_mutex());
        release_windows();
        if (!atspi_ready()) return out;
        AtspiAccessible* desktop = atspi_get_desktop(0);
        if (!desktop) return out;
        const int apps = child_count(desktop);
        for (int i = 0; i < apps; ++i) {
            AtspiAccessible* app = child_at(desktop, i);
            if (!app) continue;
            GError* error = nullptr;
            guint app_pid = atspi_accessible_get_process_id(app, &error);
            if (error) g_error_free(error);
            if (!error && app_pid == pid) {
                const int frames = child_count(app);
                for (int k = 0; k < frames; ++k) {
                    AtspiAccessible* frame = child_at(app, k);
                    if (!frame) continue;
                    if (!is_visible(frame)) {
                        g_object_unref(frame);
                        continue;
                    }
                    const std::uint64_t id = ++next_id_;
                    windows_[id] = frame;
                    out.push_back({id, read_name(frame)});
                }
            }
            g_object_unref(app);
        }
        g_object_unref(desktop);
        return out;
    }

    std::vector<AccessibleNode> find_descendants(const AccessibleWindow& window,
                                                 const DescendantQuery& query) override {
        std::vector<AccessibleNode> out;
        if (query.empty()) return out;
        std::lock_guard lock(atspi_mutex());
        auto it = windows_.find(window.id);
        if (it == windows_.end()) return out;
        size_t examined = 0;
        failed_calls = 0;
        walk(it->second, query, examined, out);
        return out;
    }

  private:
    static constexpr int kMaxDepth = 64;  // deeper trees are cut rather than recursed into

    void walk(AtspiAccessible* parent, const DescendantQuery& query, size_t& examined,
              std::vector<AccessibleNode>& out, int depth = 0) {
        if (depth >= kMaxDepth) return;
        const int n = child_count(parent);
        for (int i = 0; i < n && examined < kNodeCap && failed_calls < kMaxFailedCalls; ++i) {
            AtspiAccessible* child = child_at(parent, i);
            if (!child) continue;
            ++examined;
            AccessibleNode node{read_name(child), read_id(child), {}};
            if (node_matches_query(node, query)) {
                node.role = read_role(child);
                out.push_back(std::move(node));
            }
            walk(child, query, examined, out, depth + 1);
            g_object_unref(child);
        }
    }

    void release_windows() {
        for (auto& [id, acc] : windows_) g_object_unref(acc);
        windows_.clear();
    }

    std::map<std::uint64_t, AtspiAccessible*> windows_;
    std::uint64_t next_id_ = 0;
};

}  // namespace

std::unique_ptr<AccessibilityTree> make_atspi_accessibility_tree() {
    return std::make_unique<AtspiAccessibilityTree>();
}

}  // namespace velkin::platform
