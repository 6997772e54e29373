// Brings a database up to date with a list of migrations, recording each applied one in a ledger
// table together with the SHA-384 digest of its SQL text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "local_store/database.h"
#include "local_store/migrations.h"

namespace velkin::local_store {

// Databases written by earlier releases keep their ledger under this name, with the columns
// version, description, installed_on, success, checksum and execution_time (nanoseconds).
// Reading the same table is what lets such a file open without running its migrations again.
inline constexpr std::string_view kMigrationLedgerTable = "_sqlx_migrations";

// SHA-384 of the exact bytes of `text` (48 bytes).
std::vector<std::uint8_t> sha384(std::string_view text);

// Creates the ledger when missing, refuses the database when the ledger holds a failed row, a
// version the list lacks or a checksum that differs from the list's text, and applies every
// missing migration in ascending version order. Each migration runs in one IMMEDIATE
// transaction together with its ledger row, so a failure leaves no part of it behind, and two
// connections migrating at once never apply one migration twice.
Status apply_migrations(Database& db, const std::vector<Migration>& migrations);

}  // namespace velkin::local_store
