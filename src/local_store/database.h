// A small SQLite connection layer for velkin.db. Every part of the core that opens the database
// (the recording store, the meeting detector, the SQL facility) goes through `Database::open`, so
// all connections share the same settings: the file is opened by its plain absolute path (never
// parsed as a URI), with a busy time-out, foreign keys enforced, the write-ahead log and
// synchronous NORMAL. `open_app_database` additionally resolves velkin.db in the application data
// directory and brings its schema up to date (see migrator.h).
//
// One `Database` is one connection; it is not shared between threads without a lock of the
// caller's. Statements always take their values as bound parameters.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json.h"
#include "common/result.h"

struct sqlite3;

namespace velkin::local_store {

// A value bound to a statement parameter: NULL, a 64-bit integer, a double, a text or a blob.
struct SqlBlob {
    std::vector<std::uint8_t> bytes;
};
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, SqlBlob>;
using SqlParams = std::vector<SqlValue>;

// An optional text/integer as a parameter: none binds NULL.
template <class T>
SqlValue sql_optional(const std::optional<T>& value) {
    if (!value) return nullptr;
    return SqlValue{*value};
}

struct DatabaseOptions {
    std::chrono::milliseconds busy_timeout{5000};
    bool create_if_missing = true;
    bool write_ahead_log = true;
};

class Transaction;

class Database {
  public:
    // Opens (and with `create_if_missing` creates) the file at `path`, which is made absolute
    // first. Fails with the engine's text.
    static Result<std::unique_ptr<Database>> open(const std::filesystem::path& path,
                                                  const DatabaseOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one statement with its parameters (a text holding a second statement is refused);
    // rows it returns are stepped over and dropped.
    Status execute(std::string_view sql, const SqlParams& params = {});
    // Runs a text of several statements without parameters (schema scripts).
    Status execute_script(std::string_view sql);
    // Runs one statement and returns its rows, each a JSON object from column name to value:
    // INTEGER -> integer, REAL -> number, TEXT -> string, NULL -> null, BLOB -> binary.
    Result<std::vector<Json>> query(std::string_view sql, const SqlParams& params = {});
    // The first column of the first row (null when there is no row).
    Result<Json> query_value(std::string_view sql, const SqlParams& params = {});

    // BEGIN IMMEDIATE: takes the write lock at once (waiting up to the busy time-out), so a
    // read-then-write transaction cannot fail half-way on a lock it could not upgrade.
    Result<Transaction> begin_immediate();

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    const std::filesystem::path& path() const { return path_; }
    sqlite3* handle() { return db_; }

  private:
    Database(sqlite3* db, std::filesystem::path path) : db_(db), path_(std::move(path)) {}
    std::string last_error() const;

    sqlite3* db_;
    std::filesystem::path path_;
};

// An open transaction. Committing ends it; dropping it without a commit rolls it back.
class Transaction {
  public:
    explicit Transaction(Database& db) : db_(&db) {}
    Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction() { rollback(); }

    Status commit();
    void rollback();

  private:
    Database* db_;
};

// velkin.db in the application data directory (`resolve_database_path`), its folder created when
// missing, opened with `options` and migrated to the current schema. Errors name the step:
// "could not resolve velkin.db path", the engine's open error, or the migrator's refusal.
Result<std::unique_ptr<Database>> open_app_database(const DatabaseOptions& options = {});
// The same for an explicit file (tests, tools).
Result<std::unique_ptr<Database>> open_and_migrate(const std::filesystem::path& path,
                                                   const DatabaseOptions& options = {});

}  // namespace velkin::local_store
