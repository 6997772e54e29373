// A microphone probe that answers what the test scripted and counts its calls.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/microphone_probe.h"

namespace velkin::platform {

class ScriptedMicrophoneProbe final : public MicrophoneProbe {
  public:
    explicit ScriptedMicrophoneProbe(Result<MicrophoneAccess> answer = MicrophoneAccess::Granted)
        : answer_(std::move(answer)) {}
    void set_answer(Result<MicrophoneAccess> answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    Result<MicrophoneAccess> probe() override {
        ++calls;
        std::lock_guard lock(mutex_);
        return answer_;
    }
    std::atomic<int> calls{0};

  private:
    std::mutex mutex_;
    Result<MicrophoneAccess> answer_;
};

}  // namespace velkin::platform
