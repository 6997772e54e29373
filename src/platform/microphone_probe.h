// Whether the program may record from the default microphone: the device is opened for capture
// briefly and closed again; no audio is read.
#pragma once

#include <memory>

#include "common/result.h"

namespace velkin::platform {

enum class MicrophoneAccess { Granted, Denied };

class MicrophoneProbe {
  public:
    virtual ~MicrophoneProbe() = default;
    // Granted or Denied (the sound server refused access), or the text of any other failure:
    // "No input device available: <cause>" when there is no default microphone.
    virtual Result<MicrophoneAccess> probe() = 0;
};

// The default PulseAudio source (linux/pulse_microphone_probe.cpp).
std::shared_ptr<MicrophoneProbe> make_pulse_microphone_probe();

}  // namespace velkin::platform
