/*
 * Runs the meeting detection state machine: Idle, Confirming, Active and Ending, held in
 * DetectionState. Each step_detection_state call picks the best matched candidate, ranked first by
 * resemblance to the meeting being followed, and returns the next state with any StartAction or
 * EndAction for the caller to carry out. Confirming turns Active as soon as a candidate is seen;
 * Active turns Ending when none is, and Ending either returns to Active or ends after a grace
 * period. step_detection_state_without_apps drives the same states when no candidate list is
 * available and returns an ended meeting id instead of actions.
 */
#include "meeting_detection/state_machine.h"

#include <tuple>

#include "meeting_detection/meeting_text.h"
#include "platform/unicode_case.h"

namespace velkin::meetings {
namespace {

// A start time ahead of the clock counts as no time passed, so timeouts never fire early.
std::int64_t elapsed(const Clock& clock, std::int64_t since) {
    const std::int64_t d = clock.monotonic_ms() - since;
    return d < 0 ? 0 : d;
}

struct Followed {
    std::string key;
    std::string platform_id;
    std::uint32_t pid;
};

// Idle follows nothing; Ending follows the meeting it wraps.
std::optional<Followed> followed_meeting(const DetectionState& state) {
    if (const auto* c = std::get_if<ConfirmingState>(&state)) {
        return Followed{meeting_identity_key(c->pid, c->platform_id, c->url), c->platform_id,
                        c->pid};
    }
    const ActiveState* a = std::get_if<ActiveState>(&state);
    if (const auto* e = std::get_if<EndingState>(&state)) a = &e->meeting;
    if (!a) return std::nullopt;
    return Followed{meeting_identity_key(a->pid, a->platform_id, a->url), a->platform_id, a->pid};
}

// Components in comparison order; for the flags and the count a larger value ranks higher, for
// the texts a smaller one.
struct RankKey {
    bool same_identity, same_process, same_platform;
    std::size_t signal_count;
    std::string platform_id, app, url;
};

// With nothing followed all three flags are false, so ranking rests on the signal count and then
// the texts; the app and URL are lowered so case alone never separates candidates.
RankKey rank_key(const MeetingCandidate& c, const std::optional<Followed>& f) {
    RankKey k;
    k.same_identity = f && meeting_identity_key(c.pid, c.platform_id, c.url) == f->key;
    k.same_process = f && c.pid == f->pid;
    k.same_platform = f && c.platform_id == f->platform_id;
    k.signal_count = c.signal_count;
    k.platform_id = c.platform_id;
    k.app = platform::lower_unicode(c.app);
    k.url = c.url ? platform::lower_unicode(*c.url) : std::string();
    return k;
}

// Whether `a` ranks strictly higher than `b`.
bool ranks_higher(const RankKey& a, const RankKey& b) {
    auto flags = [](const RankKey& k) {
        return std::make_tuple(k.same_identity, k.same_process, k.same_platform, k.signal_count);
    };
    // Tuples compare left to right with true above false: a candidate of the same identity with 1
    // signal beats another with 5.
    if (flags(a) != flags(b)) return flags(a) > flags(b);
    // The operands are swapped so the smaller text wins: platform "teams" ranks above "zoom" when
    // flags and counts are equal.
    return std::tie(b.platform_id, b.app, b.url) > std::tie(a.platform_id, a.app, a.url);
}

// The meeting id starts at -1 and the start time is wall-clock, while the other timestamps are
// monotonic; the URL is passed separately so a Confirming state can supply its own.
ActiveState new_active(const MeetingCandidate& c, std::optional<std::string> url,
                       const Clock& clock) {
    ActiveState a;
    a.is_browser = is_browser_name(c.app);
    a.pid = c.pid;
    a.started_at_ms = clock.wall_ms();
    a.meeting_id = -1;
    a.profile_index = c.profile_index;
    a.platform_id = c.platform_id;
    a.url = std::move(url);
    a.app = c.app;
    return a;
}

StartAction start_for(const ActiveState& a, const MeetingCandidate& c) {
    return StartAction{c.app, a.url, c.platform_id, c.pid};
}

// Only browser meetings switch, and only for a candidate with a URL whose base differs; a followed
// meeting with no URL counts as different, so it switches as soon as a URL candidate appears.
bool switch_condition(const ActiveState& a, const MeetingCandidate& c) {
    return a.is_browser && c.url && !urls_match(a.url, *c.url);
}

// The pid is always taken; with the same pid and profile, app and platform are kept, otherwise
// replaced. The URL changes only when the candidate has one, and the start time, meeting id and
// browser flag stay.
ActiveState refreshed(ActiveState a, const MeetingCandidate& c) {
    const bool same = c.pid == a.pid && c.profile_index == a.profile_index;
    a.pid = c.pid;
    if (!same) {
        a.app = c.app;
        a.platform_id = c.platform_id;
        a.profile_index = c.profile_index;
    }
    if (c.url) a.url = c.url;
    return a;
}

// Active or Ending with a best candidate.
Transition meeting_seen(const ActiveState& current, const MeetingCandidate& best,
                        const Clock& clock) {
    if (switch_condition(current, best)) {
        ActiveState next = new_active(best, best.url, clock);
        // The old meeting is ended before the new one starts, and the new one carries id -1.
        std::vector<DetectionAction> actions{EndAction{current.meeting_id}, start_for(next, best)};
        return {std::move(next), std::move(actions)};
    }
    // Coming from Ending this returns an ActiveState, which cancels the pending end without any
    // action.
    return {refreshed(current, best), {}};
}

}  // namespace

// The array must keep the order of DetectionState's alternatives, since the variant index selects
// the name.
std::string_view state_name(const DetectionState& state) {
    static constexpr std::string_view kNames[] = {"Idle", "Confirming", "Active", "Ending"};
    return kNames[state.index()];
}

std::optional<TrackedProcess> tracked_process(const DetectionState& state) {
    if (const auto* c = std::get_if<ConfirmingState>(&state)) {
        return TrackedProcess{c->platform_id, c->profile_index, c->pid};
    }
    const ActiveState* a = std::get_if<ActiveState>(&state);
    if (const auto* e = std::get_if<EndingState>(&state)) a = &e->meeting;
    if (!a) return std::nullopt;
    return TrackedProcess{a->platform_id, a->profile_index, a->pid};
}

bool is_in_meeting_state(const DetectionState& state) {
    return std::holds_alternative<ActiveState>(state) || std::holds_alternative<EndingState>(state);
}

// A URL whose base looks like a URL gives "url:" plus that base; otherwise the process decides,
// e.g. pid 42 on "zoom" gives "proc:zoom:42".
std::string meeting_identity_key(std::uint32_t pid, std::string_view platform_id,
                                 const std::optional<std::string>& url) {
    if (url) {
        std::string base = url_base(*url);
        if (looks_like_url(base)) return "url:" + base;
    }
    return "proc:" + std::string(platform_id) + ":" + std::to_string(pid);
}

// A followed meeting with no URL never matches.
bool urls_match(const std::optional<std::string>& followed, const std::string& candidate) {
    return followed && url_base(*followed) == url_base(candidate);
}

std::optional<std::size_t> choose_best_candidate(const DetectionState& state,
                                                 const std::vector<MeetingCandidate>& candidates) {
    const std::optional<Followed> followed = followed_meeting(state);
    std::optional<std::size_t> best;
    RankKey best_key{};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!candidates[i].matched) continue;
        RankKey key = rank_key(candidates[i], followed);
        // A new key replaces the best unless the best ranks strictly higher, so among equal keys
        // the later index wins.
        if (!best || !ranks_higher(best_key, key)) {
            best = i;
            best_key = std::move(key);
        }
    }
    return best;
}

Transition step_detection_state(DetectionState state,
                                const std::vector<MeetingCandidate>& candidates,
                                const Clock& clock) {
    const std::optional<std::size_t> best_index = choose_best_candidate(state, candidates);
    const MeetingCandidate* best = best_index ? &candidates[*best_index] : nullptr;

    if (std::holds_alternative<IdleState>(state)) {
        // Confirming records the first sighting on the monotonic clock and emits nothing yet.
        if (!best) return {IdleState{}, {}};
        return {ConfirmingState{best->pid, best->profile_index, best->platform_id,
                                clock.monotonic_ms(), best->url, best->app},
                {}};
    }
    if (auto* c = std::get_if<ConfirmingState>(&state)) {
        if (!best) {
            // Without a candidate, Confirming waits until kConfirmTimeoutMs has passed, then drops
            // to Idle with no action.
            if (elapsed(clock, c->first_seen_ms) >= kConfirmTimeoutMs) return {IdleState{}, {}};
            return {std::move(state), {}};
        }
        // Any best candidate confirms, even one differing from the Confirming one; its URL is used
        // when present, else the stored one.
        ActiveState next = new_active(*best, best->url ? best->url : c->url, clock);
        StartAction start = start_for(next, *best);
        return {std::move(next), {std::move(start)}};
    }
    if (auto* a = std::get_if<ActiveState>(&state)) {
        // Losing all candidates starts the grace period instead of ending at once.
        if (!best) return {EndingState{std::move(*a), clock.monotonic_ms()}, {}};
        return meeting_seen(*a, *best, clock);
    }
    auto& e = std::get<EndingState>(state);
    if (!best) {
        // Browser meetings and application meetings wait for different grace periods.
        const std::int64_t grace = e.meeting.is_browser ? kEndingGraceBrowserMs : kEndingGraceAppMs;
        if (elapsed(clock, e.ending_since_ms) >= grace) {
            // The EndAction comes only after the grace period; a candidate seen earlier sends the
            // state back through meeting_seen.
            return {IdleState{}, {EndAction{e.meeting.meeting_id}}};
        }
        return {std::move(state), {}};
    }
    return meeting_seen(e.meeting, *best, clock);
}

TransitionWithoutApps step_detection_state_without_apps(DetectionState state, const Clock& clock) {
    if (std::holds_alternative<IdleState>(state) ||
        std::holds_alternative<ConfirmingState>(state)) {
        return {IdleState{}, std::nullopt};
    }
    if (auto* a = std::get_if<ActiveState>(&state)) {
        ActiveState kept = std::move(*a);
        // Clearing the browser flag makes a later step use the application grace period and stops
        // switch_condition from ever switching this meeting.
        kept.is_browser = false;
        return {EndingState{std::move(kept), clock.monotonic_ms()}, std::nullopt};
    }
    auto& e = std::get<EndingState>(state);
    if (elapsed(clock, e.ending_since_ms) >= kEndingGraceAppMs) {
        // The caller gets the meeting id to end instead of an EndAction.
        return {IdleState{}, e.meeting.meeting_id};
    }
    return {std::move(state), std::nullopt};
}

}  // namespace velkin::meetings
