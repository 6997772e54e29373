// The migration ledger: one row per applied migration, checked at every open.
#include "local_store/migrator.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <stdexcept>

namespace velkin::local_store {
namespace {

// The ledger table name as a std::string, so it can be joined into each SQL statement below.
const std::string kLedger(kMigrationLedgerTable);

// A ledger row cut down to the two columns the open-time checks compare; description, installed_on
// and execution_time are not read back.
struct LedgerRow {
    bool success = false;
    std::vector<std::uint8_t> checksum;
};

Result<std::map<std::int64_t, LedgerRow>> read_ledger(Database& db) {
    auto rows = db.query("SELECT version, success, checksum FROM " + kLedger + " ORDER BY version");
    if (!rows) return std::move(rows).take_error();
    std::map<std::int64_t, LedgerRow> ledger;
    for (const Json& row : *rows) {
        LedgerRow entry;
        const Json& success = row["success"];
        // A success value that is not a number, null included, counts as failed, so such a row
        // blocks the open just like a recorded failure.
        entry.success = success.is_number() ? success.get<double>() != 0 : false;
        const Json& checksum = row["checksum"];
        // The checksum is accepted as binary or as string bytes; any other type leaves it empty,
        // and an empty checksum never equals a 48-byte digest, so check_recorded refuses the row.
        if (checksum.is_binary()) entry.checksum = checksum.get_binary();
        if (checksum.is_string()) {
            const auto& s = checksum.get_ref<const std::string&>();
            entry.checksum.assign(s.begin(), s.end());
        }
        ledger[row["version"].get<std::int64_t>()] = std::move(entry);
    }
    return ledger;
}

std::string label(const Migration& m) {
    return "migration " + std::to_string(m.version) + " (" + m.description + ")";
}

// Failure is checked before the checksum, so a failed row reports failure even when its SQL text
// has also changed.
Status check_recorded(const Migration& m, const LedgerRow& row) {
    if (!row.success)
        return Error{label(m) +
                     " is recorded as failed in the migration ledger; the database "
                     "needs repair before it can be opened"};
    // The stored bytes are compared with a fresh digest of the list's SQL text, so any edit to an
    // applied migration's text, even whitespace, makes the database refuse to open.
    if (row.checksum != sha384(m.sql))
        return Error{label(m) +
                     " was applied from a different SQL text (checksum mismatch); refusing to "
                     "open a database whose schema history does not match this build"};
    return {};
}

Status apply_one(Database& db, const Migration& m) {
    // The write lock is taken before the re-check below, so checking the ledger and inserting the
    // row happen as one step for competing connections.
    auto tx = db.begin_immediate();
    if (!tx) return Error{label(m) + " failed: " + tx.error()};

    // Another connection may have applied it while this one waited for the write lock.
    auto recorded =
        db.query("SELECT success, checksum FROM " + kLedger + " WHERE version = ?", {m.version});
    if (!recorded) return Error{label(m) + " failed: " + recorded.error()};
    // The row appeared after open, so the whole ledger is read again and the row gets the same
    // checks as rows that were present at open.
    if (!recorded->empty()) {
        auto ledger = read_ledger(db);
        if (!ledger) return Error{label(m) + " failed: " + ledger.error()};
        return check_recorded(m, ledger->at(m.version));
    }

    // A steady clock is used, so a wall-clock change during the script cannot make the measured
    // time negative.
    const auto started = std::chrono::steady_clock::now();
    if (auto s = db.execute_script(m.sql); !s) return Error{label(m) + " failed: " + s.error()};
    const auto digest = sha384(m.sql);
    // -1 fills the NOT NULL execution_time column until the update below writes the measured time;
    // both writes are in the same transaction, so -1 is only committed if that update is skipped.
    if (auto s = db.execute("INSERT INTO " + kLedger +
                                " (version, description, success, checksum, execution_time)"
                                " VALUES (?, ?, TRUE, ?, -1)",
                            {m.version, m.description, SqlBlob{digest}});
        !s)
        return Error{label(m) + " failed: " + s.error()};
    const std::int64_t elapsed_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - started)
                                        .count();
    if (auto s = db.execute("UPDATE " + kLedger + " SET execution_time = ? WHERE version = ?",
                            {elapsed_ns, m.version});
        !s)
        return Error{label(m) + " failed: " + s.error()};
    // Until this commit the script and its ledger row stay invisible to other connections; each
    // earlier return leaves the transaction uncommitted.
    if (auto s = tx->commit(); !s) return Error{label(m) + " failed: " + s.error()};
    return {};
}

}  // namespace

// Any digest failure, or a length other than 48 bytes, throws instead of returning a Status;
// apply_migrations does not catch it.
std::vector<std::uint8_t> sha384(std::string_view text) {
    std::vector<std::uint8_t> digest(48);
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha384(), nullptr) != 1 ||
        size != digest.size())
        throw std::runtime_error("SHA-384 digest failed");
    return digest;
}

Status apply_migrations(Database& db, const std::vector<Migration>& migrations) {
    if (auto s = db.execute("CREATE TABLE IF NOT EXISTS " + kLedger +
                            " (\n"
                            "    version BIGINT PRIMARY KEY,\n"
                            "    description TEXT NOT NULL,\n"
                            "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                            "    success BOOLEAN NOT NULL,\n"
                            "    checksum BLOB NOT NULL,\n"
                            "    execution_time BIGINT NOT NULL\n"
                            ")");
        !s)
        return Error{"could not create the migration ledger: " + s.error()};

    auto ledger = read_ledger(db);
    if (!ledger) return Error{"could not read the migration ledger: " + ledger.error()};

    // Pointers are sorted, so the caller's list is untouched. If two entries share a version, the
    // first is applied and the second then finds its row in apply_one and is checked against it;
    // std::sort is not stable, so which one runs first is unspecified.
    std::vector<const Migration*> ordered;
    for (const auto& m : migrations) ordered.push_back(&m);
    std::sort(ordered.begin(), ordered.end(),
              [](const Migration* a, const Migration* b) { return a->version < b->version; });

    // Every ledger row is checked before any migration runs. For example, a ledger holding
    // versions 1 to 14 against a list of 1 to 13 is refused at version 14, and nothing is changed.
    for (const auto& [version, row] : *ledger) {
        if (!row.success)
            return Error{"migration " + std::to_string(version) +
                         " is recorded as failed in the migration ledger; the database needs "
                         "repair before it can be opened"};
        // any_of ignores kind, so a version that exists only as a Down entry still counts as
        // known.
        bool known = std::any_of(ordered.begin(), ordered.end(),
                                 [v = version](const Migration* m) { return m->version == v; });
        if (!known)
            return Error{"migration " + std::to_string(version) +
                         " is recorded in the migration ledger but unknown to this build; the "
                         "database was written by a newer version of the application"};
    }

    for (const Migration* m : ordered) {
        // Down entries are never applied here.
        if (m->kind != MigrationKind::Up) continue;
        // Rows found at open are only checked, never run again.
        if (auto it = ledger->find(m->version); it != ledger->end()) {
            if (auto s = check_recorded(*m, it->second); !s) return s;
            continue;
        }
        if (auto s = apply_one(db, *m); !s) return s;
    }
    return {};
}

}  // namespace velkin::local_store
