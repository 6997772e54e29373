/*
 * Decides which meeting candidates are really in a call. scan_candidates sends each candidate's
 * process to scan_process_windows, which reads window titles, then asks the accessibility tree for
 * descendants matching the profile's ids and names, turning every element that satisfies a signal
 * into a distinct evidence text until the profile's minimum is reached or the per-process time
 * budget is spent. signal_matches_element and describe_signal_match share the meaning of each
 * signal kind. A candidate that stays unmatched but carries a URL gets a second test through
 * in_call_url, which has rules only for Teams, Zoom and Google Meet.
 */
#include "meeting_detection/scan.h"

#include <algorithm>

#include "platform/unicode_case.h"

namespace velkin::meetings {
namespace {

using K = SignalPattern::Kind;
using platform::lower_unicode;

// The trailing slash makes the meeting code start right after the host.
constexpr std::string_view kMeetHost = "meet.google.com/";
// Window titles are matched without a node, so this role is written into their evidence text.
constexpr std::string_view kWindowRole = "AXWindow";

// An absent text never matches; both sides are lowered, so a name "Leave Call" contains the
// pattern "leave call".
bool contains_lowered(const std::optional<std::string>& text, const std::string& pattern) {
    return text && lower_unicode(*text).find(lower_unicode(pattern)) != std::string::npos;
}

// The evidence count is the size of this list, so an identical text found twice counts once.
void add_text(std::vector<std::string>& texts, std::string text) {
    if (std::find(texts.begin(), texts.end(), text) == texts.end())
        texts.push_back(std::move(text));
}

// Expects an already lowered URL. The code after the host loses any query and trailing slashes,
// then must be 10 to 14 characters of a-z and hyphens with at least one hyphen:
// "meet.google.com/abc-defg-hij?authuser=0" yields "abc-defg-hij" (12) and passes, while
// "meet.google.com/landing" yields 7 characters and fails.
bool meet_code_passes(std::string_view lowered_url) {
    const auto at = lowered_url.find(kMeetHost);
    if (at == std::string_view::npos) return false;
    std::string_view code = lowered_url.substr(at + kMeetHost.size());
    // With no '?' the find gives npos and substr keeps the whole code.
    code = code.substr(0, code.find('?'));
    while (!code.empty() && code.back() == '/') code.remove_suffix(1);
    if (code.size() < 10 || code.size() > 14) return false;
    if (code.find('-') == std::string_view::npos) return false;
    return std::all_of(code.begin(), code.end(),
                       [](char c) { return c == '-' || (c >= 'a' && c <= 'z'); });
}

}  // namespace

// AutomationId compares ids by ASCII case only, while the other text tests lower both sides with
// lower_unicode; Shortcut, NameContains and WindowTitle all test the name the same way here, and
// role comparisons are exact and case-sensitive.
bool signal_matches_element(const SignalPattern& signal, const std::string& role,
                            const std::optional<std::string>& name,
                            const std::optional<std::string>& automation_id) {
    switch (signal.kind) {
        case K::AutomationId:
            return automation_id && platform::equals_ignore_ascii_case(*automation_id, signal.text);
        case K::AutomationIdContains:
            return contains_lowered(automation_id, signal.text);
        case K::Shortcut:
        case K::NameContains:
        case K::WindowTitle:
            return contains_lowered(name, signal.text);
        case K::RoleMatch:
            return role == signal.role && contains_lowered(name, signal.text);
        case K::MenuBarItem:
            return role == "AXMenuBarItem" && contains_lowered(name, signal.text);
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

// Name-based kinds append the matched element's name, so two different elements satisfying one
// signal give two texts and count twice after add_text; AutomationId and Shortcut texts depend
// only on the signal, so repeated hits count once.
std::string describe_signal_match(const SignalPattern& signal, const std::string& role,
                                  const std::string& name) {
    switch (signal.kind) {
        case K::AutomationId:
            return "automation_id=" + signal.text;
        case K::AutomationIdContains:
            return "automation_id_contains=" + signal.text;
        case K::Shortcut:
            return "shortcut=" + signal.text;
        case K::RoleMatch:
            return "role_match=" + role + ":" + signal.text + " (" + name + ")";
        case K::MenuBarItem:
            return "menu_bar_item=" + signal.text + " (" + name + ")";
        case K::NameContains:
            return "name_contains=" + signal.text + " (" + name + ")";
        case K::WindowTitle:
            return "window_title=" + signal.text + " (" + name + ")";
    }
    return {};
}

// Any platform without a rule here, including Slack and Webex with their URL patterns, never
// passes.
bool in_call_url(const std::string& platform_id, const std::string& url) {
    const std::string lowered = lower_unicode(url);
    auto has = [&](std::string_view part) { return lowered.find(part) != std::string::npos; };
    if (platform_id == "teams") {
        return has("/_#/calling/") || has("/_#/pre-join/") || has("/meetingjoin/") ||
               has("/v2/?meetingjoin");
    }
    if (platform_id == "zoom") return has("zoom.us/j/") || has("zoom.us/wc/");
    if (platform_id == "google_meet") return meet_code_passes(lowered);
    return false;
}

ProcessScan scan_process_windows(std::uint32_t pid, const MeetingAppProfile& profile,
                                 platform::AccessibilityTree& tree, const Clock& clock) {
    const std::vector<SignalPattern>& signals = profile.signals;
    const std::size_t min_signals = profile.min_signals;

    // The search condition: automation ids and the names of role and name signals.
    platform::DescendantQuery query;
    // Only AutomationId, RoleMatch and NameContains signals feed the query, ids unchanged and
    // names lowered; AutomationIdContains, Shortcut and MenuBarItem signals are still tested
    // against whatever nodes those entries return.
    for (const auto& s : signals) {
        if (s.kind == K::AutomationId) {
            query.ids_equal.push_back(s.text);
        } else if (s.kind == K::RoleMatch || s.kind == K::NameContains) {
            query.names_containing.push_back(lower_unicode(s.text));
        }
    }

    ProcessScan result;
    std::vector<std::string>& texts = result.signals;
    // The budget is checked only before each window, so one slow window can run past
    // kScanBudgetMs.
    const std::int64_t started = clock.monotonic_ms();
    for (const platform::AccessibleWindow& window : tree.process_windows(pid)) {
        if (clock.monotonic_ms() - started >= kScanBudgetMs) break;
        if (texts.size() >= min_signals) break;
        // Only WindowTitle signals are tried against the window's own name.
        if (window.name) {
            for (const auto& s : signals) {
                if (s.kind == K::WindowTitle && contains_lowered(window.name, s.text)) {
                    add_text(texts,
                             describe_signal_match(s, std::string(kWindowRole), *window.name));
                }
            }
        }
        if (texts.size() >= min_signals) break;
        // Without ids or names the descendant search is skipped and only titles count.
        if (query.empty()) continue;
        for (const platform::AccessibleNode& node : tree.find_descendants(window, query)) {
            if (texts.size() >= min_signals) break;
            // Each signal is tried with the reported role and with an "AX" prefix: a node with
            // role "Button" and name "Leave" fails role("AXButton", "leave") directly, then
            // matches as "AXButton" and gives "role_match=AXButton:leave (Leave)".
            const std::string prefixed = "AX" + node.role;
            for (const auto& s : signals) {
                const std::string* matched_role = nullptr;
                if (signal_matches_element(s, node.role, node.name, node.automation_id)) {
                    matched_role = &node.role;
                } else if (signal_matches_element(s, prefixed, node.name, node.automation_id)) {
                    matched_role = &prefixed;
                }
                if (!matched_role) continue;
                add_text(texts, describe_signal_match(s, *matched_role, node.name.value_or("")));
                // A node contributes at most one text, from the first signal in profile order it
                // satisfies.
                break;
            }
        }
    }
    // With no windows or no hits the count is 0 and matched stays false for any profile minimum of
    // 1 or more.
    result.signal_count = texts.size();
    result.matched = result.signal_count >= min_signals;
    return result;
}

// Candidates are taken by value and returned updated; one with an out-of-range profile index keeps
// its earlier signals, count and matched flag.
std::vector<MeetingCandidate> scan_candidates(std::vector<MeetingCandidate> candidates,
                                              const std::vector<MeetingAppProfile>& profiles,
                                              platform::AccessibilityTree& tree,
                                              const Clock& clock) {
    for (MeetingCandidate& c : candidates) {
        if (c.profile_index >= profiles.size()) continue;
        ProcessScan scan = scan_process_windows(c.pid, profiles[c.profile_index], tree, clock);
        c.signals = std::move(scan.signals);
        c.signal_count = scan.signal_count;
        c.matched = scan.matched;
        // The URL test runs only when the scan failed; the count becomes 1 only if no evidence was
        // found, and the URL text is appended directly, not through add_text.
        if (!c.matched && c.url && in_call_url(c.platform_id, *c.url)) {
            c.matched = true;
            if (c.signal_count == 0) c.signal_count = 1;
            c.signals.push_back("UrlInCall:" + *c.url);
        }
    }
    return candidates;
}

}  // namespace velkin::meetings
