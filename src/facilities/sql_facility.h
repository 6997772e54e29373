// The SQL facility: the pages' own statements on velkin.db.
//
// Only "sqlite:velkin.db" can be loaded: the database of the application data directory, opened
// through the shared connection layer with its migrations. Values are always bound ("$1", "$2"
// ... or "?"), never spliced into the text, and an authorizer refuses ATTACH, DETACH and
// extension loading, so a statement cannot reach another file.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "facilities/facility_base.h"
#include "local_store/database.h"

namespace velkin {

inline constexpr const char* kAppDatabaseUrl = "sqlite:velkin.db";

class SqlFacility final : public FacilityBase {
  public:
    // `database_path`: velkin.db; opened (and migrated) by `preload` or the first load.
    SqlFacility(std::shared_ptr<FacilityEnvironment> env, std::filesystem::path database_path);

    // Opens the database at start-up, before any page runs a query.
    Status preload();

  private:
    Result<local_store::Database*> database(const std::string& url);
    Result<Json> run_statement(const Json& args, const FacilityCall& call, bool select);

    std::filesystem::path path_;
    std::mutex mutex_;
    std::unique_ptr<local_store::Database> db_;
};

}  // namespace velkin
