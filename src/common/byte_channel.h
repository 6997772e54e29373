// A byte channel created by a page: the core sends binary messages on it from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace velkin {

class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // Queues one message for the page. False once the page or its window is gone.
    virtual bool send(std::span<const std::uint8_t> bytes) = 0;
    virtual std::uint64_t id() const = 0;
};

using ByteChannelPtr = std::shared_ptr<ByteChannel>;

}  // namespace velkin
