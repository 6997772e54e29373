// The search condition shared by every accessibility backend.
#include "platform/accessibility_tree.h"
#include "platform/unicode_case.h"

namespace velkin::platform {

// Automation ids are checked first, and the first match returns. A name is lower-cased once per
// call, and only when there are parts to look for, so the parts must already be lower-case: "Leave
// Call" matches "leave".
bool node_matches_query(const AccessibleNode& node, const DescendantQuery& query) {
    if (node.automation_id) {
        for (const auto& id : query.ids_equal) {
            if (equals_ignore_ascii_case(*node.automation_id, id)) return true;
        }
    }
    if (node.name && !query.names_containing.empty()) {
        const std::string lowered = lower_unicode(*node.name);
        for (const auto& part : query.names_containing) {
            if (lowered.find(part) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace velkin::platform
