// The accessibility tree of an application's windows: what the meeting detector reads to find
// in-call controls. Linux asks AT-SPI; tests script a fake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velkin::platform {

// One element as the detector reads it.
struct AccessibleNode {
    std::optional<std::string> name;           // absent when it cannot be read
    std::optional<std::string> automation_id;  // absent when it cannot be read
    std::string role;                          // control type text; empty when unknown
};

// One top-level window of a process. `id` is only meaningful to the tree that returned it.
struct AccessibleWindow {
    std::uint64_t id = 0;
    std::optional<std::string> name;
};

// Which descendants a search returns: an element is returned when its automation id equals one of
// `ids_equal` ignoring ASCII letter case, or its lower-cased name contains one of
// `names_containing` (given lower-cased). An empty query returns nothing.
struct DescendantQuery {
    std::vector<std::string> ids_equal;
    std::vector<std::string> names_containing;
    bool empty() const { return ids_equal.empty() && names_containing.empty(); }
};

bool node_matches_query(const AccessibleNode& node, const DescendantQuery& query);

class AccessibilityTree {
  public:
    // Elements examined per window search at most; the rest of a larger tree is not read.
    static constexpr std::size_t kNodeCap = 20000;

    virtual ~AccessibilityTree() = default;
    // The visible top-level windows owned by `pid`, in the system's order. Windows whose element
    // cannot be obtained are left out.
    virtual std::vector<AccessibleWindow> process_windows(std::uint32_t pid) = 0;
    // The window's descendants that match `query`, in tree order (depth first).
    virtual std::vector<AccessibleNode> find_descendants(const AccessibleWindow& window,
                                                         const DescendantQuery& query) = 0;
};

// AT-SPI on the session's accessibility bus. Without a bus every process has no windows.
std::unique_ptr<AccessibilityTree> make_atspi_accessibility_tree();

}  // namespace velkin::platform
