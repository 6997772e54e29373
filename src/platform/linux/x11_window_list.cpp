// Top-level windows from the X server, through XCB. With a window manager the EWMH client list
// (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST) names the application windows; without one
// the root window's mapped children stand in. Titles come from _NET_WM_NAME (UTF-8) or WM_NAME
// (Latin-1), owners from _NET_WM_PID. The order is top-most first, as Windows enumerates.
//
// XCB rather than Xlib: a window that vanishes between listing and reading is an ordinary error
// value here, while Xlib reports it through a process-wide handler whose default ends the process
// (and which the GUI toolkit also owns).
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/window_list.h"

namespace velkin::platform {
namespace {

constexpr size_t kMaxTitleUnits = 511;  // what a 512-unit UTF-16 buffer holds

// Cuts UTF-8 text after 511 UTF-16 units.
std::string cap_title(std::string title) {
    // Counts one UTF-16 unit per 1–3-byte UTF-8 sequence and two per 4-byte one (a surrogate
    // pair), and cuts before the first character that would pass the limit, so no character is
    // split. Example: 300 four-byte emoji need 600 units. After 255 of them units is 510, the next
    // needs 2 (512 > 511), so 255 emoji (1020 bytes) remain.
    size_t units = 0;
    size_t i = 0;
    while (i < title.size()) {
        const auto b = static_cast<unsigned char>(title[i]);
        // A byte that is neither ASCII nor a 2- or 3-byte lead counts as a 4-byte lead; if that
        // steps past the end, the loop just stops with the title whole.
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
        size_t need = len == 4 ? 2 : 1;
        if (units + need > kMaxTitleUnits) {
            title.resize(i);
            break;
        }
        units += need;
        i += len;
    }
    return title;
}

// Each Latin-1 byte is its own code point; bytes of 0x80 and up become two UTF-8 bytes. For
// example, 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Keeps one XCB connection across calls, opened lazily by connect and dropped once it reports an
// error; mutex_ serialises visible_windows because the connection, atoms and said_ are shared
// between calls.
class X11WindowList final : public WindowList {
  public:
    explicit X11WindowList(std::function<void(std::string_view)> log_line)
        : log_line_(std::move(log_line)) {}
    ~X11WindowList() override {
        if (conn_) xcb_disconnect(conn_);
    }

    std::vector<WindowEntry> visible_windows() override {
        std::lock_guard lock(mutex_);
        std::vector<WindowEntry> out;
        if (!connect()) return out;
        bool from_wm = true;
        // Both EWMH lists run bottom to top (stacking) or in mapping order, and query_tree returns
        // children bottom to top, so the reversal below puts the top-most or newest window first.
        // An empty or unusable list falls through to the next source.
        std::vector<xcb_window_t> windows = client_list(atom_client_list_stacking_);
        if (windows.empty()) windows = client_list(atom_client_list_);
        if (windows.empty()) {
            from_wm = false;
            windows = root_children();
        }
        std::reverse(windows.begin(), windows.end());  // top-most first
        read_windows(windows, from_wm, out);
        // A broken connection discards even the windows already read, so this call returns an
        // empty list, and the next call reconnects.
        if (xcb_connection_has_error(conn_)) {  // the server went away: reconnect next time
            xcb_disconnect(conn_);
            conn_ = nullptr;
            out.clear();
        }
        return out;
    }

  private:
    // Reuses an open connection. Without DISPLAY it logs once, with a Wayland-specific line when
    // WAYLAND_DISPLAY is set. The screen number parsed from the display name chooses the root
    // window.
    bool connect() {
        if (conn_) return true;
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) {
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            say_once(wayland && *wayland
                         ? "[meeting-v2] Wayland session without an X11 display: browser windows "
                           "cannot be listed"
                         : "[meeting-v2] no X11 display: browser windows cannot be listed");
            return false;
        }
        int screen_number = 0;
        xcb_connection_t* c = xcb_connect(display, &screen_number);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            say_once(std::string("[meeting-v2] cannot connect to X11 display ") + display +
                     ": browser windows cannot be listed");
            return false;
        }
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        // Walks the setup's screen list to that number; if there are fewer screens, the connection
        // is closed and false returned without a log line.
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(c);
            return false;
        }
        conn_ = c;
        root_ = it.data->root;
        // Atoms are interned once per connection; one that fails stays XCB_ATOM_NONE, and
        // client_list then returns an empty list for it.
        atom_client_list_stacking_ = intern("_NET_CLIENT_LIST_STACKING");
        atom_client_list_ = intern("_NET_CLIENT_LIST");
        atom_net_wm_name_ = intern("_NET_WM_NAME");
        atom_net_wm_pid_ = intern("_NET_WM_PID");
        atom_utf8_ = intern("UTF8_STRING");
        return true;
    }

    // said_ is never reset, so only the first failure reason in the object's lifetime is logged,
    // even after later successes and failures.
    void say_once(const std::string& line) {
        if (said_) return;
        said_ = true;
        if (log_line_) log_line_(line);
    }

    xcb_atom_t intern(const char* name) {
        // only_if_exists is 0, so the server creates the atom if it does not know it yet; each
        // call is a blocking round trip.
        auto cookie = xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn_, cookie, nullptr);
        xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    std::vector<xcb_window_t> client_list(xcb_atom_t atom) {
        std::vector<xcb_window_t> out;
        if (atom == XCB_ATOM_NONE) return out;
        // long_length counts 32-bit units, so up to 65,536 window ids are read. A reply of another
        // type or format leaves the list empty.
        auto cookie = xcb_get_property(conn_, 0, root_, atom, XCB_ATOM_WINDOW, 0, 1u << 16);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_, cookie, nullptr);
        if (reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32) {
            auto* data = static_cast<xcb_window_t*>(xcb_get_property_value(reply));
            // The value length is in bytes; dividing by 4 gives the number of 32-bit window ids.
            int n = xcb_get_property_value_length(reply) / 4;
            out.assign(data, data + n);
        }
        std::free(reply);
        return out;
    }

    std::vector<xcb_window_t> root_children() {
        std::vector<xcb_window_t> out;
        auto cookie = xcb_query_tree(conn_, root_);
        xcb_query_tree_reply_t* reply = xcb_query_tree_reply(conn_, cookie, nullptr);
        if (reply) {
            xcb_window_t* kids = xcb_query_tree_children(reply);
            out.assign(kids, kids + xcb_query_tree_children_length(reply));
        }
        std::free(reply);
        return out;
    }

    // Accepts only 8-bit-format properties and stops the text at the first NUL. A failed request
    // or an absent property gives an empty string.
    std::string property_text(xcb_get_property_cookie_t cookie, bool utf8) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(conn_, cookie, nullptr);
        std::string text;
        if (reply && reply->format == 8 && reply->type != XCB_ATOM_NONE) {
            const char* data = static_cast<const char*>(xcb_get_property_value(reply));
            std::string_view raw(data, static_cast<size_t>(xcb_get_property_value_length(reply)));
            const auto nul = raw.find('\0');
            if (nul != std::string_view::npos) raw = raw.substr(0, nul);
            text = utf8 ? std::string(raw) : latin1_to_utf8(raw);
        }
        std::free(reply);
        return text;
    }

    // All requests go out first and the replies are read afterwards: one round trip in all.
    void read_windows(const std::vector<xcb_window_t>& windows, bool from_wm,
                      std::vector<WindowEntry>& out) {
        // The four cookies per window keep each reply matched to its window when the replies are
        // read in the second pass.
        struct Pending {
            xcb_get_window_attributes_cookie_t attrs;
            xcb_get_property_cookie_t net_name, name, pid;
        };
        std::vector<Pending> pending;
        pending.reserve(windows.size());
        for (xcb_window_t w : windows) {
            Pending p{};
            p.attrs = xcb_get_window_attributes(conn_, w);
            // 1024 units of 32 bits allow up to 4096 bytes of title text.
            p.net_name = xcb_get_property(conn_, 0, w, atom_net_wm_name_, atom_utf8_, 0, 1024);
            p.name = xcb_get_property(conn_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024);
            p.pid = xcb_get_property(conn_, 0, w, atom_net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1);
            pending.push_back(p);
        }
        // Every reply is taken, even for windows skipped later, so none is left waiting on the
        // connection.
        for (const Pending& p : pending) {
            xcb_get_window_attributes_reply_t* attrs =
                xcb_get_window_attributes_reply(conn_, p.attrs, nullptr);
            // A window manager lists the windows it shows, minimised ones included (Windows
            // counts those as visible too); bare root children must be mapped.
            bool visible = attrs && (from_wm || attrs->map_state != XCB_MAP_STATE_UNMAPPED) &&
                           attrs->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
            std::free(attrs);
            std::string title = property_text(p.net_name, true);
            std::string legacy = property_text(p.name, false);
            // WM_NAME is used only when _NET_WM_NAME yields no text; both requests were already
            // sent in the first pass.
            if (title.empty()) title = std::move(legacy);
            std::uint32_t pid = 0;
            xcb_get_property_reply_t* pid_reply = xcb_get_property_reply(conn_, p.pid, nullptr);
            // The pid stays 0 unless the reply is a 32-bit CARDINAL holding at least 4 bytes.
            if (pid_reply && pid_reply->type == XCB_ATOM_CARDINAL && pid_reply->format == 32 &&
                xcb_get_property_value_length(pid_reply) >= 4) {
                pid = *static_cast<std::uint32_t*>(xcb_get_property_value(pid_reply));
            }
            std::free(pid_reply);
            if (!visible || title.empty()) continue;
            out.push_back({pid, cap_title(std::move(title))});
        }
    }

    std::mutex mutex_;
    std::function<void(std::string_view)> log_line_;
    // Null means not connected; root_ and the atoms are meaningful only while conn_ is set.
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t atom_client_list_stacking_ = XCB_ATOM_NONE;
    xcb_atom_t atom_client_list_ = XCB_ATOM_NONE;
    xcb_atom_t atom_net_wm_name_ = XCB_ATOM_NONE;
    xcb_atom_t atom_net_wm_pid_ = XCB_ATOM_NONE;
    xcb_atom_t atom_utf8_ = XCB_ATOM_NONE;
    bool said_ = false;
};

}  // namespace

// No X connection is made here; the first visible_windows call opens it.
std::unique_ptr<WindowList> make_x11_window_list(std::function<void(std::string_view)> log_line) {
    return std::make_unique<X11WindowList>(std::move(log_line));
}

}  // namespace velkin::platform
