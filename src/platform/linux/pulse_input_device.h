// One PulseAudio capture device (a source that is not a monitor), named by its description.
#pragma once

#include <optional>
#include <string>

#include "platform/audio_backend.h"

namespace velkin::platform::pulse {

class PulseInputDevice final : public InputDevice {
  public:
    PulseInputDevice(std::string client_name, std::string source_name,
                     std::optional<std::string> description)
        : client_name_(std::move(client_name)),
          source_name_(std::move(source_name)),
          description_(std::move(description)) {}

    Result<std::string> name() const override;
    // Asks the server afresh, so a source that has gone away fails here.
    Result<InputConfig> default_input_config() const override;

    const std::string& source_name() const { return source_name_; }

  private:
    std::string client_name_;
    std::string source_name_;
    std::optional<std::string> description_;
};

}  // namespace velkin::platform::pulse
