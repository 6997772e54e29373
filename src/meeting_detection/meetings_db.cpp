#include "meeting_detection/meetings_db.h"

#include <system_error>

namespace velkin::meetings {

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(other.stmt_),
      next_param_(other.next_param_),
      bind_status_(std::move(other.bind_status_)) {
    other.stmt_ = nullptr;
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Error Statement::error() const {
    return Error{sqlite3_errmsg(db_)};
}

Statement& Statement::bind(std::int64_t value) {
    if (bind_status_.ok() && sqlite3_bind_int64(stmt_, next_param_, value) != SQLITE_OK)
        bind_status_ = error();
    ++next_param_;
    return *this;
}

Statement& Statement::bind(double value) {
    if (bind_status_.ok() && sqlite3_bind_double(stmt_, next_param_, value) != SQLITE_OK)
        bind_status_ = error();
    ++next_param_;
    return *this;
}

Statement& Statement::bind(const std::string& value) {
    if (bind_status_.ok() &&
        sqlite3_bind_text(stmt_, next_param_, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK)
        bind_status_ = error();
    ++next_param_;
    return *this;
}

Statement& Statement::bind(const std::optional<std::string>& value) {
    return value ? bind(*value) : bind_null();
}

Statement& Statement::bind_null() {
    if (bind_status_.ok() && sqlite3_bind_null(stmt_, next_param_) != SQLITE_OK)
        bind_status_ = error();
    ++next_param_;
    return *this;
}

Status Statement::run() {
    for (;;) {
        auto row = next_row();
        if (!row) return std::move(row).take_error();
        if (!*row) return {};
    }
}

Result<bool> Statement::next_row() {
    if (!bind_status_.ok()) return Error{bind_status_.error()};
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return error();
}

Result<int> Statement::column_index(const std::string& name) const {
    const int n = sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
        const char* col = sqlite3_column_name(stmt_, i);
        if (col && name == col) return i;
    }
    return Error{"no column found for name: " + name};
}

Result<std::int64_t> Statement::integer(const std::string& column) const {
    auto i = column_index(column);
    if (!i) return std::move(i).take_error();
    if (sqlite3_column_type(stmt_, *i) != SQLITE_INTEGER)
        return Error{"error occurred while decoding column \"" + column + "\": not an integer"};
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, *i));
}

Result<std::optional<std::string>> Statement::optional_text(const std::string& column) const {
    auto i = column_index(column);
    if (!i) return std::move(i).take_error();
    const int type = sqlite3_column_type(stmt_, *i);
    if (type == SQLITE_NULL) return std::optional<std::string>();
    if (type != SQLITE_TEXT)
        return Error{"error occurred while decoding column \"" + column + "\": not a text"};
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, *i));
    const int len = sqlite3_column_bytes(stmt_, *i);
    return std::optional<std::string>(std::string(p ? p : "", static_cast<size_t>(len)));
}

Result<std::string> Statement::text(const std::string& column) const {
    auto value = optional_text(column);
    if (!value) return std::move(value).take_error();
    if (!*value)
        return Error{"error occurred while decoding column \"" + column + "\": unexpected null"};
    return std::move(**value);
}

// ---- Connection

Connection::Connection(Connection&& other) noexcept : owner_(other.owner_), db_(other.db_) {
    other.db_ = nullptr;
}

Connection::~Connection() {
    if (db_) owner_->release(db_);
}

Result<Statement> Connection::prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) !=
        SQLITE_OK) {
        Error e{sqlite3_errmsg(db_)};
        sqlite3_finalize(stmt);
        return e;
    }
    return Statement(db_, stmt);
}

Status Connection::execute(const std::string& sql) {
    auto stmt = prepare(sql);
    if (!stmt) return std::move(stmt).take_error();
    return stmt->run();
}

// ---- MeetingsDb

Result<std::shared_ptr<MeetingsDb>> MeetingsDb::open(const std::filesystem::path& path) {
    std::error_code ec;
    // An absolute path is never read as a "file:" URI, whatever the engine's URI setting.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    std::filesystem::create_directories(absolute.parent_path(), ec);  // the opening reports it
    std::shared_ptr<MeetingsDb> db(new MeetingsDb(absolute));
    auto first = db->open_connection();
    if (!first) return std::move(first).take_error();
    {
        std::lock_guard lock(db->mutex_);
        db->idle_.push_back(*first);
        db->open_count_ = 1;
    }
    return db;
}

MeetingsDb::~MeetingsDb() {
    for (sqlite3* c : idle_) sqlite3_close_v2(c);
}

Result<sqlite3*> MeetingsDb::open_connection() {
    sqlite3* c = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &c, flags, nullptr) != SQLITE_OK) {
        Error e{c ? sqlite3_errmsg(c) : "out of memory"};
        sqlite3_close_v2(c);
        return e;
    }
    sqlite3_busy_timeout(c, kBusyTimeoutMs);
    for (const char* pragma : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON"}) {
        char* msg = nullptr;
        if (sqlite3_exec(c, pragma, nullptr, nullptr, &msg) != SQLITE_OK) {
            Error e{msg ? msg : sqlite3_errmsg(c)};
            sqlite3_free(msg);
            sqlite3_close_v2(c);
            return e;
        }
    }
    return c;
}

Result<Connection> MeetingsDb::acquire() {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kAcquireTimeout;
    for (;;) {
        if (!idle_.empty()) {
            sqlite3* c = idle_.back();
            idle_.pop_back();
            return Connection(this, c);
        }
        if (open_count_ < kMaxConnections) {
            ++open_count_;
            lock.unlock();
            auto c = open_connection();
            if (!c) {
                lock.lock();
                --open_count_;
                cv_.notify_one();
                return std::move(c).take_error();
            }
            return Connection(this, *c);
        }
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_count_ >= kMaxConnections) {
            return Error{"pool timed out while waiting for an open connection"};
        }
    }
}

void MeetingsDb::release(sqlite3* db) {
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(db);
    }
    cv_.notify_one();
}

}  // namespace velkin::meetings
