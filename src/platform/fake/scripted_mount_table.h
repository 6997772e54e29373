// A mount table that answers a fixed list.
#pragma once

#include "platform/mounts.h"

namespace velkin::platform {

class ScriptedMountTable final : public MountTable {
  public:
    explicit ScriptedMountTable(std::vector<LabelledMount> mounts = {})
        : mounts(std::move(mounts)) {}
    std::vector<LabelledMount> labelled_mounts() override { return mounts; }
    std::vector<LabelledMount> mounts;
};

}  // namespace velkin::platform
