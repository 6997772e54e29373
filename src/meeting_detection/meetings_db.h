// The meeting detector's connections to velkin.db: a pool of at most two connections of the
// shared SQLite layer (plain path, write-ahead log, 5 s busy timeout, foreign keys on). A caller
// that finds both in use waits up to 5 s for one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "common/result.h"
#include "local_store/database.h"

namespace velkin::meetings {

class MeetingsDb;

// A connection leased from the pool; it goes back on destruction.
class Connection {
  public:
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    local_store::Database& db() { return *db_; }
    local_store::Database* operator->() { return db_.get(); }

  private:
    friend class MeetingsDb;
    Connection(MeetingsDb* owner, std::unique_ptr<local_store::Database> db)
        : owner_(owner), db_(std::move(db)) {}
    MeetingsDb* owner_;
    std::unique_ptr<local_store::Database> db_;
};

class MeetingsDb {
  public:
    static constexpr int kMaxConnections = 2;
    static constexpr std::chrono::milliseconds kAcquireTimeout{5000};

    // Creates the folder (a failure there shows in the opening), opens one connection eagerly and
    // returns the pool. Errors carry the engine's own text.
    static Result<std::shared_ptr<MeetingsDb>> open(const std::filesystem::path& path);

    // The pool must outlive every connection leased from it.
    Result<Connection> acquire();

  private:
    friend class Connection;
    explicit MeetingsDb(std::filesystem::path path) : path_(std::move(path)) {}
    Result<std::unique_ptr<local_store::Database>> open_connection() const;
    void release(std::unique_ptr<local_store::Database> db);

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::unique_ptr<local_store::Database>> idle_;
    int open_count_ = 0;
};

}  // namespace velkin::meetings
