/*
 * Serves the sql facility's load, execute, select and close commands over one local database,
 * opened and migrated at path_ on first use. Every command names the database by URL, and only
 * kAppDatabaseUrl is accepted. run_statement prepares exactly one statement while holding mutex_,
 * binds the "values" array to its parameters and steps it to the end. It returns either the rows
 * as objects keyed by column name, or [changes, last insert rowid]. An authorizer installed when
 * the connection opens refuses ATTACH and DETACH.
 */
#include "facilities/sql_facility.h"

#include <sqlite3.h>

#include <cstring>

#include "common/log.h"

namespace velkin {
namespace {

// SQLite calls this while it prepares a statement; SQLITE_DENY makes prepare fail, so a refused
// statement never runs.
int authorizer(void*, int action, const char* a, const char*, const char*, const char*) {
    switch (action) {
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            return SQLITE_DENY;
        case SQLITE_FUNCTION:
            if (a && std::strcmp(a, "load_extension") == 0) return SQLITE_DENY;
            return SQLITE_OK;
        default:
            return SQLITE_OK;
    }
}

// Binds one JSON value; arrays and objects are stored as their JSON text.
int bind_json(sqlite3_stmt* stmt, int index, const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return sqlite3_bind_null(stmt, index);
        case Json::value_t::boolean:
            return sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
        case Json::value_t::number_integer:
            return sqlite3_bind_int64(stmt, index, v.get<std::int64_t>());
        case Json::value_t::number_unsigned: {
            // Values above INT64_MAX are bound as doubles, which lose precision beyond 2^53;
            // smaller ones stay integers.
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX))
                return sqlite3_bind_double(stmt, index, static_cast<double>(u));
            return sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(u));
        }
        case Json::value_t::number_float:
            return sqlite3_bind_double(stmt, index, v.get<double>());
        case Json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which the dumped text in the default
            // case needs because it is destroyed on return. The explicit length keeps embedded NUL
            // bytes.
            return sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()),
                                     SQLITE_TRANSIENT);
        }
        default: {
            std::string s = v.dump();
            return sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()),
                                     SQLITE_TRANSIENT);
        }
    }
}

// Converts column i of the current row: integers, floats and text keep their type, blobs become
// arrays of byte values, and NULL becomes JSON null.
Json column_json(sqlite3_stmt* stmt, int i) {
    switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(stmt, i);
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt, i);
        case SQLITE_TEXT:
            return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                               static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        case SQLITE_BLOB: {
            auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
            Json arr = Json::array();
            for (int k = 0; k < sqlite3_column_bytes(stmt, i); ++k) arr.push_back(p[k]);
            return arr;
        }
        default:
            return nullptr;
    }
}

}  // namespace

SqlFacility::SqlFacility(std::shared_ptr<FacilityEnvironment> env, std::filesystem::path path)
    : FacilityBase("sql", std::move(env)), path_(std::move(path)) {
    // load only opens the database, or finds it already open, and echoes the URL back.
    on("load", [this](const Json& args, const FacilityCall& call) -> Result<Json> {
        auto url = text_arg(args, "db", call);
        if (!url) return std::move(url).take_error();
        auto db = database(*url);
        if (!db) return std::move(db).take_error();
        return Json(*url);
    });
    on("execute", [this](const Json& args, const FacilityCall& call) {
        return run_statement(args, call, false);
    });
    on("select", [this](const Json& args, const FacilityCall& call) {
        return run_statement(args, call, true);
    });
    on("close", [](const Json&, const FacilityCall&) -> Result<Json> {
        // The connection is shared by every window and lives as long as the program.
        return Json(true);
    });
}

// Opening at startup returns any open or migration error before the first command runs.
Status SqlFacility::preload() {
    auto db = database(kAppDatabaseUrl);
    if (!db) return std::move(db).take_error();
    return {};
}

Result<local_store::Database*> SqlFacility::database(const std::string& url) {
    // Checked before taking the lock, so a wrong URL never touches the connection.
    if (url != kAppDatabaseUrl)
        return Error{"only " + std::string(kAppDatabaseUrl) + " can be loaded, not " + url};
    std::lock_guard lock(mutex_);
    // A failed open leaves db_ empty, so the next call tries again.
    if (!db_) {
        auto opened = local_store::open_and_migrate(path_);
        if (!opened) return std::move(opened).take_error();
        db_ = std::move(opened).value();
        // Installed once on the only connection, so every later prepare passes through the
        // authorizer.
        sqlite3_set_authorizer(db_->handle(), authorizer, nullptr);
    }
    return db_.get();
}

Result<Json> SqlFacility::run_statement(const Json& args, const FacilityCall& call, bool select) {
    auto url = text_arg(args, "db", call);
    if (!url) return std::move(url).take_error();
    auto query = text_arg(args, "query", call);
    if (!query) return std::move(query).take_error();
    // A missing or non-array "values" becomes empty, so any statement with parameters then fails
    // with "expects more values".
    Json values =
        args.contains("values") && args["values"].is_array() ? args["values"] : Json::array();
    auto db = database(*url);
    if (!db) return std::move(db).take_error();

    // database() takes the same non-recursive mutex, so it must be called before this lock.
    // Holding the lock across prepare, bind and step keeps statements from different windows from
    // interleaving.
    std::lock_guard lock(mutex_);
    sqlite3* h = (*db)->handle();
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(h, query->c_str(), static_cast<int>(query->size()), &stmt, &tail) !=
        SQLITE_OK)
        return Error{std::string("error returned from database: ") + sqlite3_errmsg(h)};
    // sqlite3_finalize accepts a null statement, which prepare leaves for empty or comment-only
    // text, and every return from here on finalizes.
    struct Finalizer {
        sqlite3_stmt* s;
        ~Finalizer() { sqlite3_finalize(s); }
    } finalizer{stmt};
    // tail points just past the first statement; anything other than whitespace and semicolons
    // after it is refused, as in "SELECT 1; DROP TABLE t".
    if (tail && std::strspn(tail, " \t\r\n;") != std::strlen(tail))
        return Error{"only one statement can run per call"};

    // "$N" takes the N-th value wherever it stands; "?" takes the values in order.
    int count = sqlite3_bind_parameter_count(stmt);
    for (int i = 1; i <= count; ++i) {
        const char* pname = sqlite3_bind_parameter_name(stmt, i);
        size_t value_index = static_cast<size_t>(i - 1);
        // "$3" takes values[2], and "$0", "$x" and "$2a" are refused. A nameless "?" or any name
        // not starting with "$" takes values[i-1].
        if (pname && pname[0] == '$') {
            char* end = nullptr;
            long n = std::strtol(pname + 1, &end, 10);
            if (!end || *end != '\0' || n < 1)
                return Error{std::string("unsupported parameter name ") + pname};
            value_index = static_cast<size_t>(n - 1);
        }
        if (value_index >= values.size())
            return Error{"statement expects more values than were given"};
        if (bind_json(stmt, i, values[value_index]) != SQLITE_OK)
            return Error{std::string("error binding value: ") + sqlite3_errmsg(h)};
    }

    Json rows = Json::array();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // execute still steps every row to the end but keeps none of them.
        if (!select) continue;
        Json row = Json::object();
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row[sqlite3_column_name(stmt, c)] = column_json(stmt, c);
        rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE)
        return Error{std::string("error returned from database: ") + sqlite3_errmsg(h)};
    if (select) return rows;
    // The change count belongs to this statement. The rowid is the connection's most recent
    // successful insert, which may come from an earlier call, e.g. [1, 42].
    return Json::array({sqlite3_changes64(h), sqlite3_last_insert_rowid(h)});
}

}  // namespace velkin
