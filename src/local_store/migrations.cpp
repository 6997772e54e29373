#include "local_store/migrations.h"

namespace velkin::local_store {

// Not built yet: the schema comes with the local database.
std::vector<Migration> database_migrations() { return {}; }

}  // namespace velkin::local_store
