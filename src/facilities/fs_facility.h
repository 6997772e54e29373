// The file-system facility: the pages read and write files inside the file-system scope (the
// temporary folder's direct entries, the application data directory, recorder drives, the
// Downloads folder's direct entries) and the files the user chose in a dialog. File contents
// travel as Base64 (binary) or as text.
#pragma once

#include "facilities/facility_base.h"

namespace velkin {

class FsFacility final : public FacilityBase {
  public:
    explicit FsFacility(std::shared_ptr<FacilityEnvironment> env);

  private:
    Result<std::filesystem::path> scoped_path(const Json& args, const char* key,
                                              const FacilityCall& call);
};

}  // namespace velkin
