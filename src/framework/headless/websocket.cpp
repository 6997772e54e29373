/*
 * Implements the WebSocket wire format for the headless server: the handshake accept value, and
 * frame encoding for server (unmasked) and client (masked) frames through one shared header
 * builder. MessageReader pulls frames through its read callback and joins fragments into messages.
 * next reads one frame at a time and answers pings through the pong callback. It returns on a
 * complete text or binary message, on a close frame, or on the first error.
 */
#include "framework/headless/websocket.h"

#include <openssl/sha.h>

#include "framework/base64.h"

namespace velkin::ws {

// Appends the fixed handshake GUID to the client's key, hashes the result with SHA-1 and
// Base64-encodes the 20-byte digest.
std::string accept_key(std::string_view client_key) {
    std::string text(client_key);
    text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64_encode({digest, sizeof digest});
}

namespace {
// The first byte sets FIN and the opcode. Below 126 bytes the length fits in 7 bits; up to 65535
// the marker 126 is followed by a 16-bit big-endian length, and beyond that 127 is followed by a
// 64-bit one. For example, 300 bytes gives 126, 0x01, 0x2C.
std::string frame_header(Opcode opcode, std::size_t size, bool masked) {
    std::string out;
    out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    std::uint8_t mask_bit = masked ? 0x80 : 0;
    if (size < 126) {
        out.push_back(static_cast<char>(mask_bit | size));
    } else if (size <= 0xFFFF) {
        out.push_back(static_cast<char>(mask_bit | 126));
        out.push_back(static_cast<char>((size >> 8) & 0xFF));
        out.push_back(static_cast<char>(size & 0xFF));
    } else {
        out.push_back(static_cast<char>(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>((static_cast<std::uint64_t>(size) >> shift) & 0xFF));
    }
    return out;
}
}  // namespace

std::string encode_frame(Opcode opcode, std::span<const std::uint8_t> payload) {
    std::string out = frame_header(opcode, payload.size(), false);
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    return out;
}

std::string encode_client_frame(Opcode opcode, std::string_view payload, std::uint32_t mask_key) {
    std::string out = frame_header(opcode, payload.size(), true);
    // The mask bytes are the key's bytes from most to least significant, and payload byte i is
    // XORed with mask[i % 4].
    std::uint8_t mask[4] = {
        static_cast<std::uint8_t>(mask_key >> 24), static_cast<std::uint8_t>(mask_key >> 16),
        static_cast<std::uint8_t>(mask_key >> 8), static_cast<std::uint8_t>(mask_key)};
    out.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]));
    return out;
}

Result<Message> MessageReader::next() {
    Message message;
    bool in_fragmented = false;
    for (;;) {
        std::uint8_t head[2];
        if (!read_exact_(head, 2)) return Error{"connection closed"};
        bool fin = head[0] & 0x80;
        if (head[0] & 0x70) return Error{"reserved bits set"};
        auto opcode = static_cast<Opcode>(head[0] & 0x0F);
        bool masked = head[1] & 0x80;
        // Masking must match what this reader expects; the server's readers expect masked client
        // frames, and a mismatch is an error.
        if (masked != expect_masked_) return Error{"wrong masking"};
        std::uint64_t size = head[1] & 0x7F;
        if (size == 126) {
            std::uint8_t ext[2];
            if (!read_exact_(ext, 2)) return Error{"connection closed"};
            size = (static_cast<std::uint64_t>(ext[0]) << 8) | ext[1];
        } else if (size == 127) {
            std::uint8_t ext[8];
            if (!read_exact_(ext, 8)) return Error{"connection closed"};
            size = 0;
            for (auto b : ext) size = (size << 8) | b;
        }
        // Opcodes with bit 0x08 set are control frames; they must be final and carry at most 125
        // bytes.
        bool control = static_cast<std::uint8_t>(opcode) & 0x08;
        if (control && (!fin || size > 125)) return Error{"bad control frame"};
        // Checked before the payload is allocated, so an oversized length is never read. Data
        // frames also count the fragments already joined.
        if (size > max_message_size_ ||
            (!control && message.payload.size() + size > max_message_size_))
            return Error{"message too large"};
        std::uint8_t mask[4] = {0, 0, 0, 0};
        if (masked && !read_exact_(mask, 4)) return Error{"connection closed"};
        std::string payload(static_cast<std::size_t>(size), '\0');
        if (size && !read_exact_(reinterpret_cast<std::uint8_t*>(payload.data()), payload.size()))
            return Error{"connection closed"};
        if (masked)
            for (std::size_t i = 0; i < payload.size(); ++i)
                payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);

        switch (opcode) {
            // Control frames may arrive between fragments, and pings and pongs leave the partial
            // message untouched.
            case Opcode::Ping:
                send_pong_(std::move(payload));
                continue;
            case Opcode::Pong:
                continue;
            case Opcode::Close:
                return Message{Opcode::Close, std::move(payload)};
            case Opcode::Text:
            case Opcode::Binary:
                // A new Text or Binary frame while fragments are open is a protocol error. The
                // first fragment fixes the opcode, and continuations append to its payload.
                if (in_fragmented) return Error{"new message inside a fragmented one"};
                message.opcode = opcode;
                message.payload = std::move(payload);
                if (fin) return message;
                in_fragmented = true;
                continue;
            case Opcode::Continuation:
                if (!in_fragmented) return Error{"continuation without a message"};
                message.payload += payload;
                if (fin) return message;
                continue;
            default:
                return Error{"unknown opcode"};
        }
    }
}

}  // namespace velkin::ws
