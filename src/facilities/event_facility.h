// The event facility: emits from a page by command. Listening is done by the bridge itself
// (its listen/unlisten messages tie a listener to the page's connection).
#pragma once

#include "facilities/facility_base.h"

namespace velkin {

class EventFacility final : public FacilityBase {
  public:
    explicit EventFacility(std::shared_ptr<FacilityEnvironment> env);
};

}  // namespace velkin
