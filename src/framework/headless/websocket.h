// The parts of RFC 6455 the headless host needs: the handshake's accept key, server frames
// (never masked) and a reader for client frames (always masked), with fragmented messages,
// ping/pong and close.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace velkin::ws {

enum class Opcode : std::uint8_t {
    Continuation = 0x0,
    Text = 0x1,
    Binary = 0x2,
    Close = 0x8,
    Ping = 0x9,
    Pong = 0xA,
};

// Base64(SHA-1(client key + the protocol's GUID)).
std::string accept_key(std::string_view client_key);

// One final, unmasked frame.
std::string encode_frame(Opcode opcode, std::span<const std::uint8_t> payload);
inline std::string encode_frame(Opcode opcode, std::string_view payload) {
    return encode_frame(opcode,
                        {reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
}
// A masked frame, as a client sends it (for tests and tools).
std::string encode_client_frame(Opcode opcode, std::string_view payload, std::uint32_t mask_key);

struct Message {
    Opcode opcode = Opcode::Text;  // Text, Binary or Close
    std::string payload;
};

// Reads whole messages from a byte source. `read_exact` fills the buffer or fails (peer gone).
// Pings are answered through `send_pong`; pongs are skipped.
class MessageReader {
  public:
    using ReadExact = std::function<bool(std::uint8_t* buffer, std::size_t size)>;
    using SendPong = std::function<void(std::string payload)>;

    MessageReader(ReadExact read_exact, SendPong send_pong, std::size_t max_message_size,
                  bool expect_masked = true)
        : read_exact_(std::move(read_exact)),
          send_pong_(std::move(send_pong)),
          max_message_size_(max_message_size),
          expect_masked_(expect_masked) {}

    // A message, or an error text (peer gone, protocol violation, message too large).
    Result<Message> next();

  private:
    ReadExact read_exact_;
    SendPong send_pong_;
    std::size_t max_message_size_;
    bool expect_masked_;
};

}  // namespace velkin::ws
