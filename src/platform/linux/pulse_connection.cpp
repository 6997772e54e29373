// PulseAudio client connection and listings; see pulse_connection.h.
#include "platform/linux/pulse_connection.h"

namespace velkin::platform::pulse {
namespace {

// Keeps a null field from the server apart from an empty one: null becomes no value (for example,
// no default sink), and any other text is copied.
std::optional<std::string> text_or_none(const char* s) {
    if (!s) return std::nullopt;
    return std::string(s);
}

// Wakes the threads blocked in pa_threaded_mainloop_wait; the 0 means the caller, which runs on
// the loop thread, does not wait for them to accept the signal.
void signal_loop(pa_threaded_mainloop* loop) {
    pa_threaded_mainloop_signal(loop, 0);
}

// Collects the entries from a list callback, which runs once per entry and once more with eol set;
// it lives on the caller's stack, which holds because the caller blocks in wait_for until the
// operation ends.
template <class Entry>
struct Listing {
    pa_threaded_mainloop* loop;
    std::vector<Entry> entries;
};

}  // namespace

std::string describe_pulse_error(int error_code) {
    return std::string("PulseAudio returned an error: ") + pa_strerror(error_code);
}

Result<std::unique_ptr<PulseConnection>> PulseConnection::open(const std::string& client_name) {
    // The constructor is private, so plain new is used; each early return destroys c, and the
    // destructor copes with a null context or loop.
    std::unique_ptr<PulseConnection> c(new PulseConnection);
    c->loop_ = pa_threaded_mainloop_new();
    if (!c->loop_) return Error{describe_pulse_error(PA_ERR_INTERNAL)};
    pa_threaded_mainloop_set_name(c->loop_, "velkin-pulse");
    c->context_ = pa_context_new(pa_threaded_mainloop_get_api(c->loop_), client_name.c_str());
    if (!c->context_) return Error{describe_pulse_error(PA_ERR_INTERNAL)};
    // Signals on every state change so that the wait loop below wakes up and checks the new state.
    pa_context_set_state_callback(
        c->context_,
        [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
        c->loop_);

    // The lock is taken before the loop thread starts, so no state signal can come before the
    // wait; pa_threaded_mainloop_wait releases the lock while it blocks.
    Lock lock(*c);
    if (pa_threaded_mainloop_start(c->loop_) < 0)
        return Error{describe_pulse_error(PA_ERR_INTERNAL)};
    if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return Error{describe_pulse_error(c->last_error())};
    }
    // Waits through the connecting and authorizing states; a failed or terminated context ends it
    // with the context's error code.
    for (;;) {
        pa_context_state_t state = pa_context_get_state(c->context_);
        if (state == PA_CONTEXT_READY) break;
        if (!PA_CONTEXT_IS_GOOD(state)) return Error{describe_pulse_error(c->last_error())};
        pa_threaded_mainloop_wait(c->loop_);
    }
    return c;
}

PulseConnection::~PulseConnection() {
    if (context_) {
        {
            // The inner scope drops the lock before pa_threaded_mainloop_stop, which joins the
            // loop thread.
            Lock lock(*this);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        context_ = nullptr;
    }
    if (loop_) {
        pa_threaded_mainloop_stop(loop_);  // joins the loop's thread
        pa_threaded_mainloop_free(loop_);
    }
}

bool PulseConnection::wait_for(pa_operation* op) const {
    // A null operation means the request could not be sent, so there is nothing to wait for.
    if (!op) return false;
    // The context's state callback also signals, so a connection that dies cancels the wait.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(context_))) {
        pa_threaded_mainloop_wait(loop_);
    }
    // Only DONE counts as success; a cancelled operation or a dead context gives false, and the
    // operation is released either way.
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

Result<ServerDefaults> PulseConnection::server_defaults() const {
    struct Query {
        pa_threaded_mainloop* loop;
        ServerDefaults defaults;
    } query{loop_, {}};
    Lock lock(*this);
    // The callback runs once, with null info on failure; the defaults then stay empty, and
    // wait_for decides the result.
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* q = static_cast<Query*>(data);
            if (info) {
                q->defaults.default_sink = text_or_none(info->default_sink_name);
                q->defaults.default_source = text_or_none(info->default_source_name);
            }
            signal_loop(q->loop);
        },
        &query);
    if (!wait_for(op)) return Error{describe_pulse_error(last_error())};
    return query.defaults;
}

Result<std::vector<SinkEntry>> PulseConnection::sinks() const {
    Listing<SinkEntry> listing{loop_, {}};
    Lock lock(*this);
    pa_operation* op = pa_context_get_sink_info_list(
        context_,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* l = static_cast<Listing<SinkEntry>*>(data);
            // A nonzero eol marks the end of the list (positive) or an error (negative); the loop
            // is signalled on every call so the waiter checks the operation state again.
            if (eol == 0 && info) {
                l->entries.push_back({info->name ? info->name : "", text_or_none(info->description),
                                      info->monitor_source_name ? info->monitor_source_name : ""});
            }
            signal_loop(l->loop);
        },
        &listing);
    if (!wait_for(op)) return Error{describe_pulse_error(last_error())};
    return std::move(listing.entries);
}

Result<std::vector<SourceEntry>> PulseConnection::sources() const {
    Listing<SourceEntry> listing{loop_, {}};
    Lock lock(*this);
    pa_operation* op = pa_context_get_source_info_list(
        context_,
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* l = static_cast<Listing<SourceEntry>*>(data);
            if (eol == 0 && info) {
                l->entries.push_back({info->name ? info->name : "", text_or_none(info->description),
                                      info->sample_spec,
                                      info->monitor_of_sink != PA_INVALID_INDEX});
            }
            signal_loop(l->loop);
        },
        &listing);
    if (!wait_for(op)) return Error{describe_pulse_error(last_error())};
    return std::move(listing.entries);
}

}  // namespace velkin::platform::pulse
