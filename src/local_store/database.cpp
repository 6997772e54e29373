// The SQLite connection layer: opening with the shared settings, statements with bound
// parameters, rows as JSON, and transactions that roll back unless committed.
#include "local_store/database.h"

#include <chrono>
#include <thread>

#include <sqlite3.h>

#include <cctype>
#include <system_error>

#include "common/app_paths.h"
#include "local_store/migrations.h"
#include "local_store/migrator.h"

namespace velkin::local_store {
namespace fs = std::filesystem;

namespace {

// A prepared statement, finalised when dropped.
class Statement {
  public:
    Statement() = default;
    // sqlite3_finalize accepts a null statement as a no-op, so a Statement that was never prepared
    // is dropped without harm.
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    // Handed to sqlite3_prepare_v2, which writes the compiled statement here.
    sqlite3_stmt** out() { return &stmt_; }
    sqlite3_stmt* get() const { return stmt_; }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// index is 1-based, as SQLite expects. SQLITE_TRANSIENT makes SQLite copy text and blob bytes, so
// the SqlValue need not outlive the call.
int bind_one(sqlite3_stmt* stmt, int index, const SqlValue& value) {
    return std::visit(
        [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return sqlite3_bind_null(stmt, index);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sqlite3_bind_int64(stmt, index, v);
            } else if constexpr (std::is_same_v<T, double>) {
                return sqlite3_bind_double(stmt, index, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                // The length is given in bytes, so embedded NUL characters are kept instead of
                // ending the text.
                return sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            } else {
                return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(),
                                           SQLITE_TRANSIENT);
            }
        },
        value);
}

// The JSON type follows the storage class of this column in the current row, not a declared column
// type. SQL NULL and any other class become JSON null.
Json column_value(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return Json(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
        case SQLITE_FLOAT:
            return Json(sqlite3_column_double(stmt, i));
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            // The length is read after sqlite3_column_text, as SQLite requires, so it matches the
            // text just fetched.
            return Json(std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
            return Json::binary(std::vector<std::uint8_t>(data, data + size));
        }
        default:
            return Json(nullptr);
    }
}

}  // namespace

Database::~Database() {
    // sqlite3_close_v2 accepts null. If statements are still open, it delays the real close until
    // they are finalised.
    sqlite3_close_v2(db_);
}

std::string Database::last_error() const {
    return sqlite3_errmsg(db_);
}

Result<std::unique_ptr<Database>> Database::open(const fs::path& path,
                                                 const DatabaseOptions& options) {
    // The engine is built to read names beginning "file:" as URIs; an absolute path never does,
    // so the name is always taken as a plain file path.
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return Error{ec.message()};

    // FULLMUTEX opens the connection in serialized mode, so SQLite itself guards the connection
    // against concurrent calls from several threads. The file is only created when the options ask
    // for it.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (options.create_if_missing) flags |= SQLITE_OPEN_CREATE;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(absolute.c_str(), &raw, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a handle that holds the message; it must be closed
        // too. Without a handle, the text comes from the result code.
        std::string message = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        sqlite3_close_v2(raw);
        return Error{message};
    }
    std::unique_ptr<Database> db(new Database(raw, absolute));
    // busy_timeout is in milliseconds. SQLite retries a locked database for that long before
    // reporting SQLITE_BUSY.
    sqlite3_busy_timeout(raw, static_cast<int>(options.busy_timeout.count()));

    // Foreign key enforcement is off by default in SQLite and applies per connection, so every
    // open must turn it on.
    if (auto s = db->execute("PRAGMA foreign_keys = ON"); !s) return std::move(s).take_error();
    if (options.write_ahead_log) {
        // Switching a new file to the write-ahead log takes an exclusive lock, and SQLite reports
        // a competing connection doing the same as "database is locked" at once, without calling
        // the busy handler. Retry within the busy time-out.
        auto mode = db->query_value("PRAGMA journal_mode = WAL");
        const auto deadline = std::chrono::steady_clock::now() + options.busy_timeout;
        while (!mode && sqlite3_errcode(raw) == SQLITE_BUSY &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            mode = db->query_value("PRAGMA journal_mode = WAL");
        }
        if (!mode) return std::move(mode).take_error();
        if (!mode->is_string() || mode->get<std::string>() != "wal")
            return Error{"could not switch to the write-ahead log"};
    }
    // NORMAL syncs less often than the default FULL.
    if (auto s = db->execute("PRAGMA synchronous = NORMAL"); !s) return std::move(s).take_error();
    return db;
}

Status Database::execute(std::string_view sql, const SqlParams& params) {
    auto rows = query(sql, params);
    if (!rows) return std::move(rows).take_error();
    return {};
}

// Runs any number of statements in a row without parameters, which suits migration scripts.
// sqlite3_exec allocates the message, which is why it is freed with sqlite3_free.
Status Database::execute_script(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string error = message ? message : last_error();
        sqlite3_free(message);
        return Error{error};
    }
    return {};
}

Result<std::vector<Json>> Database::query(std::string_view sql, const SqlParams& params) {
    Statement stmt;
    const char* tail = nullptr;
    // The SQL is passed with an explicit length, so the string_view need not be NUL-terminated.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), stmt.out(), &tail) !=
        SQLITE_OK)
        return Error{last_error()};
    if (!stmt.get()) return std::vector<Json>{};  // only white space or a comment
    // The engine compiles the first statement only; a second one would be dropped silently.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';')
            return Error{"only one statement can be run at a time"};
    // SQLite counts up to the largest parameter index, so "?1, ?3" expects 3 values.
    if (static_cast<size_t>(sqlite3_bind_parameter_count(stmt.get())) != params.size())
        return Error{"statement expects " +
                     std::to_string(sqlite3_bind_parameter_count(stmt.get())) + " parameters but " +
                     std::to_string(params.size()) + " were given"};
    for (size_t i = 0; i < params.size(); ++i)
        if (bind_one(stmt.get(), static_cast<int>(i + 1), params[i]) != SQLITE_OK)
            return Error{last_error()};

    std::vector<Json> rows;
    const int columns = sqlite3_column_count(stmt.get());
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return Error{last_error()};
        // Each row becomes an object keyed by column name. When two columns share a name, the
        // later one overwrites the earlier.
        Json row = Json::object();
        for (int i = 0; i < columns; ++i)
            row[sqlite3_column_name(stmt.get(), i)] = column_value(stmt.get(), i);
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<Json> Database::query_value(std::string_view sql, const SqlParams& params) {
    auto rows = query(sql, params);
    if (!rows) return std::move(rows).take_error();
    if (rows->empty() || rows->front().empty()) return Json(nullptr);
    return rows->front().begin().value();
}

// IMMEDIATE takes the write lock at once, so a busy database fails here rather than at the first
// write inside the transaction.
Result<Transaction> Database::begin_immediate() {
    if (auto s = execute("BEGIN IMMEDIATE"); !s) return std::move(s).take_error();
    return Transaction(*this);
}

std::int64_t Database::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}
std::int64_t Database::changes() const {
    // Counts the rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
    return sqlite3_changes64(db_);
}

Status Transaction::commit() {
    // After a commit or rollback the transaction no longer points at a database, so a second
    // commit reports an error.
    if (!db_) return Error{"transaction already ended"};
    if (auto s = db_->execute("COMMIT"); !s) return s;  // still open: the destructor rolls back
    db_ = nullptr;
    return {};
}

void Transaction::rollback() {
    if (!db_) return;
    // Some errors make SQLite end a transaction by itself. ROLLBACK is sent only while one is
    // still open, and calling rollback again does nothing.
    if (!sqlite3_get_autocommit(db_->handle())) (void)db_->execute("ROLLBACK");
    db_ = nullptr;
}

Result<std::unique_ptr<Database>> open_and_migrate(const fs::path& path,
                                                   const DatabaseOptions& options) {
    std::error_code ec;
    // The error is ignored here on purpose.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // A folder that cannot be created is reported by the open below.
    auto db = Database::open(path, options);
    if (!db) return db;
    // If migration fails, the opened connection is released when db is dropped, and only the error
    // is returned.
    if (auto s = apply_migrations(**db, database_migrations()); !s)
        return std::move(s).take_error();
    return db;
}

Result<std::unique_ptr<Database>> open_app_database(const DatabaseOptions& options) {
    auto path = resolve_database_path();
    // Failing to resolve the path gives a fixed message; any cause from resolve_database_path is
    // not passed on.
    if (!path) return Error{"could not resolve velkin.db path"};
    return open_and_migrate(*path, options);
}

}  // namespace velkin::local_store
