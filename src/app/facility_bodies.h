// The facilities' bodies, attached to their places in the registry once the configuration is
// built: their permission authority and settings come from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/app_runtime.h"
#include "facilities/facility_base.h"
#include "framework/app_context.h"

namespace velkin::app {

// Attaches every facility that needs no window; the SQL facility opens velkin.db (with its
// migrations) here, before any page can query it. Returns the environment the window
// facilities share.
std::shared_ptr<FacilityEnvironment> attach_facility_bodies(AppRuntime& runtime,
                                                            const AppContext& context,
                                                            const std::vector<std::string>& argv);

}  // namespace velkin::app
