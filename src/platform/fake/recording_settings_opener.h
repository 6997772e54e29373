// A settings opener that records every address asked for and fails the scripted ones.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings_opener.h"

namespace velkin::platform {

class RecordingSettingsOpener final : public SettingsOpener {
  public:
    std::map<std::string, int> failures;  // address -> failure code

    int open(const std::string& address) override {
        std::lock_guard lock(mutex_);
        opened.push_back(address);
        auto it = failures.find(address);
        return it == failures.end() ? 0 : it->second;
    }
    std::vector<std::string> opened;

  private:
    std::mutex mutex_;
};

}  // namespace velkin::platform
