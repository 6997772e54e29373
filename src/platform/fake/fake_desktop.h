// A scripted desktop for tests: processes, top-level windows and the accessibility elements of
// each window, all set by the test. Thread-safe: the detection loop reads it while a test edits
// it. Faults: a snapshot can be made to throw, and a hook runs before every element search (to
// move a manual clock, say).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility_tree.h"
#include "platform/process_list.h"
#include "platform/window_list.h"

namespace velkin::platform::fake {

struct FakeWindow {
    std::uint32_t pid = 0;
    std::string title;  // the listed title; also the accessible name unless `element_name` is set
    bool visible = true;
    std::optional<std::string> element_name;  // overrides the accessible name
    bool name_readable = true;
    std::vector<AccessibleNode> elements;  // descendants, in tree order
};

class FakeDesktop final : public ProcessList, public WindowList, public AccessibilityTree {
  public:
    void add_process(std::string exe, std::uint32_t pid, std::uint32_t parent_pid = 1);
    void remove_process(std::uint32_t pid);
    // Returns the window's index, for `set_elements`.
    size_t add_window(FakeWindow window);
    void set_elements(size_t window_index, std::vector<AccessibleNode> elements);
    void clear_windows();
    // While set, snapshot() throws std::runtime_error with this text.
    void fail_snapshots(std::optional<std::string> what);
    void on_search(std::function<void()> hook);

    int snapshot_count() const { return snapshots_.load(); }
    int search_count() const { return searches_.load(); }

    std::vector<ProcessEntry> snapshot() override;
    std::vector<WindowEntry> visible_windows() override;
    std::vector<AccessibleWindow> process_windows(std::uint32_t pid) override;
    std::vector<AccessibleNode> find_descendants(const AccessibleWindow& window,
                                                 const DescendantQuery& query) override;

  private:
    mutable std::mutex mutex_;
    std::vector<ProcessEntry> processes_;
    std::vector<FakeWindow> windows_;
    std::optional<std::string> snapshot_failure_;
    std::function<void()> search_hook_;
    std::atomic<int> snapshots_{0};
    std::atomic<int> searches_{0};
};

}  // namespace velkin::platform::fake
