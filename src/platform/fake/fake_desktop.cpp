/*
 * Scripts a desktop for tests: one mutex guards a process list and a list of windows, and the same
 * windows serve both as plain titled windows and as an accessibility tree. A window's
 * accessibility id is its position in the window list. Tests add or remove processes and windows,
 * and removing a process also drops its windows. Snapshots and searches are counted; snapshots can
 * be made to throw, and a hook can run before each search.
 */
#include "platform/fake/fake_desktop.h"

#include <algorithm>
#include <stdexcept>

namespace velkin::platform::fake {

void FakeDesktop::add_process(std::string exe, std::uint32_t pid, std::uint32_t parent_pid) {
    std::lock_guard lock(mutex_);
    processes_.push_back({std::move(exe), pid, parent_pid});
}

void FakeDesktop::remove_process(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    std::erase_if(processes_, [pid](const ProcessEntry& p) { return p.pid == pid; });
    std::erase_if(windows_, [pid](const FakeWindow& w) { return w.pid == pid; });
}

// The returned index is the window's accessibility id. remove_process and clear_windows shift or
// drop entries, so an index kept from before them may name another window or none.
size_t FakeDesktop::add_window(FakeWindow window) {
    std::lock_guard lock(mutex_);
    windows_.push_back(std::move(window));
    return windows_.size() - 1;
}

void FakeDesktop::set_elements(size_t window_index, std::vector<AccessibleNode> elements) {
    std::lock_guard lock(mutex_);
    windows_.at(window_index).elements = std::move(elements);
}

void FakeDesktop::clear_windows() {
    std::lock_guard lock(mutex_);
    windows_.clear();
}

void FakeDesktop::fail_snapshots(std::optional<std::string> what) {
    std::lock_guard lock(mutex_);
    snapshot_failure_ = std::move(what);
}

void FakeDesktop::on_search(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    search_hook_ = std::move(hook);
}

// The counter is bumped before the lock. While a failure text is set, every snapshot throws
// std::runtime_error with that text instead of returning.
std::vector<ProcessEntry> FakeDesktop::snapshot() {
    ++snapshots_;
    std::lock_guard lock(mutex_);
    if (snapshot_failure_) throw std::runtime_error(*snapshot_failure_);
    return processes_;
}

std::vector<WindowEntry> FakeDesktop::visible_windows() {
    std::lock_guard lock(mutex_);
    std::vector<WindowEntry> out;
    for (const auto& w : windows_) {
        // Only visible windows with a non-empty title are listed.
        if (w.visible && !w.title.empty()) out.push_back({w.pid, w.title});
    }
    return out;
}

std::vector<AccessibleWindow> FakeDesktop::process_windows(std::uint32_t pid) {
    std::lock_guard lock(mutex_);
    std::vector<AccessibleWindow> out;
    for (size_t i = 0; i < windows_.size(); ++i) {
        const auto& w = windows_[i];
        if (w.pid != pid || !w.visible) continue;
        std::optional<std::string> name;
        // An unreadable name gives an absent name. Otherwise element_name, when set, takes
        // precedence over the title.
        if (w.name_readable) name = w.element_name ? *w.element_name : w.title;
        out.push_back({i, std::move(name)});
    }
    return out;
}

std::vector<AccessibleNode> FakeDesktop::find_descendants(const AccessibleWindow& window,
                                                          const DescendantQuery& query) {
    ++searches_;
    // The hook is copied under the lock and run without it, so it may call other FakeDesktop
    // methods, such as set_elements, without deadlocking.
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        hook = search_hook_;
    }
    if (hook) hook();
    std::lock_guard lock(mutex_);
    std::vector<AccessibleNode> out;
    // An empty query, or an id past the current window list, yields no elements.
    if (query.empty() || window.id >= windows_.size()) return out;
    size_t examined = 0;
    for (const auto& node : windows_[window.id].elements) {
        // The element after the kNodeCap-th ends the search, so at most kNodeCap elements are
        // checked.
        if (++examined > kNodeCap) break;
        if (node_matches_query(node, query)) out.push_back(node);
    }
    return out;
}

}  // namespace velkin::platform::fake
