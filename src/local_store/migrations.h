// The database migrations that start-up hands to the SQL facility for "sqlite:velkin.db".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velkin::local_store {

enum class MigrationKind { Up, Down };

struct Migration {
    std::int64_t version;
    std::string description;
    std::string sql;
    MigrationKind kind = MigrationKind::Up;
};

// DATABASE_MIGRATIONS: versions 1 to 13, in order.
std::vector<Migration> database_migrations();

}  // namespace velkin::local_store
