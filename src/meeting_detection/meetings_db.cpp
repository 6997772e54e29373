/*
 * Pools connections to the meetings database. open makes the first connection. acquire hands out
 * an idle connection, opens a new one while fewer than kMaxConnections exist, or waits on the
 * condition variable. The Connection destructor returns its database through release. open_count_
 * counts every opened connection, idle or leased, and changes only under mutex_.
 */
#include "meeting_detection/meetings_db.h"

#include <system_error>

namespace velkin::meetings {

// The moved-from connection is left with a null db_, so its destructor releases nothing and each
// database goes back to the pool exactly once.
Connection::Connection(Connection&& other) noexcept
    : owner_(other.owner_), db_(std::move(other.db_)) {}

Connection::~Connection() {
    if (db_) owner_->release(std::move(db_));
}

Result<std::shared_ptr<MeetingsDb>> MeetingsDb::open(const std::filesystem::path& path) {
    std::error_code ec;
    // The error code is ignored here. If the folder is missing, the first connection fails and
    // that error is returned.
    std::filesystem::create_directories(path.parent_path(), ec);  // the opening reports it
    std::shared_ptr<MeetingsDb> pool(new MeetingsDb(path));
    auto first = pool->open_connection();
    if (!first) return std::move(first).take_error();
    pool->idle_.push_back(std::move(*first));
    pool->open_count_ = 1;
    return pool;
}

Result<std::unique_ptr<local_store::Database>> MeetingsDb::open_connection() const {
    local_store::DatabaseOptions options;
    options.busy_timeout = std::chrono::milliseconds(5000);
    options.create_if_missing = true;
    options.write_ahead_log = true;
    return local_store::Database::open(path_, options);
}

Result<Connection> MeetingsDb::acquire() {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kAcquireTimeout;
    for (;;) {
        if (!idle_.empty()) {
            auto db = std::move(idle_.back());
            idle_.pop_back();
            return Connection(this, std::move(db));
        }
        // A slot is reserved before unlocking, so other callers cannot go over the limit while the
        // slow open runs. On failure the slot is given back and one waiter is woken to try it.
        if (open_count_ < kMaxConnections) {
            ++open_count_;
            lock.unlock();
            auto db = open_connection();
            if (!db) {
                lock.lock();
                --open_count_;
                cv_.notify_one();
                return std::move(db).take_error();
            }
            return Connection(this, std::move(*db));
        }
        // A timeout fails only when nothing has freed up in the meantime. Spurious or late wakeups
        // loop back, and the deadline stays fixed from the first try.
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_count_ >= kMaxConnections) {
            return Error{"pool timed out while waiting for an open connection"};
        }
    }
}

void MeetingsDb::release(std::unique_ptr<local_store::Database> db) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(db));
    }
    cv_.notify_one();
}

}  // namespace velkin::meetings
