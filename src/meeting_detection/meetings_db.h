// The meeting detector's connections to velkin.db: a pool of at most two SQLite connections, each
// with the write-ahead log, a 5 s busy timeout and foreign keys on. A caller that finds both in use
// waits up to 5 s for one.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace velkin::meetings {

class MeetingsDb;

// One prepared statement on a leased connection. Values are always bound, never spliced.
class Statement {
  public:
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(std::int64_t value);
    Statement& bind(double value);
    Statement& bind(const std::string& value);
    Statement& bind(const std::optional<std::string>& value);
    Statement& bind_null();

    // Runs to completion (no rows expected).
    Status run();
    // Advances to the next row: true with a row, false when done; errors as values.
    Result<bool> next_row();

    // Columns of the current row, by name.
    Result<std::int64_t> integer(const std::string& column) const;
    Result<std::string> text(const std::string& column) const;
    Result<std::optional<std::string>> optional_text(const std::string& column) const;

  private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Result<int> column_index(const std::string& name) const;
    Error error() const;

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    int next_param_ = 1;
    Status bind_status_;
};

// A connection leased from the pool; goes back on destruction.
class Connection {
  public:
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    Result<Statement> prepare(const std::string& sql);
    Status execute(const std::string& sql);  // one statement, no values
    std::int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

  private:
    friend class MeetingsDb;
    Connection(MeetingsDb* owner, sqlite3* db) : owner_(owner), db_(db) {}
    MeetingsDb* owner_;
    sqlite3* db_;
};

class MeetingsDb : public std::enable_shared_from_this<MeetingsDb> {
  public:
    static constexpr int kMaxConnections = 2;
    static constexpr std::chrono::milliseconds kAcquireTimeout{5000};
    static constexpr int kBusyTimeoutMs = 5000;

    // Creates the folder (a failure there shows in the opening), opens one connection eagerly and
    // returns the pool. Errors carry SQLite's own text.
    static Result<std::shared_ptr<MeetingsDb>> open(const std::filesystem::path& path);
    ~MeetingsDb();

    Result<Connection> acquire();

  private:
    friend class Connection;
    explicit MeetingsDb(std::filesystem::path path) : path_(std::move(path)) {}
    Result<sqlite3*> open_connection();
    void release(sqlite3* db);

    std::filesystem::path path_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<sqlite3*> idle_;
    int open_count_ = 0;
};

}  // namespace velkin::meetings
