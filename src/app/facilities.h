// The framework's twelve facilities in their registration order, with their options.
#pragma once

#include <vector>

#include "framework/app_context.h"
#include "framework/facility_registry.h"
#include "local_store/migrations.h"

namespace velkin::app {

inline constexpr const char* kDatabaseUrl = "sqlite:velkin.db";

void register_facilities(FacilityRegistry& registry,
                         const std::vector<local_store::Migration>& migrations);

}  // namespace velkin::app
