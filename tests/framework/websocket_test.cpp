// The WebSocket frame reader against hand-made client frames.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/headless/websocket.h"

namespace velkin::ws {
namespace {

struct Feed {
    std::string bytes;
    std::vector<std::string> pongs;
    Result<Message> next(std::size_t max = 1024) {
        MessageReader reader(
            [this](std::uint8_t* out, std::size_t n) {
                if (bytes.size() < n) return false;
                std::memcpy(out, bytes.data(), n);
                bytes.erase(0, n);
                return true;
            },
            [this](std::string p) { pongs.push_back(std::move(p)); }, max);
        return reader.next();
    }
};

std::string not_final(std::string frame) {
    frame[0] = static_cast<char>(frame[0] & 0x7F);
    return frame;
}

TEST(WebSocketReader, MessagesPingsAndProtocolErrors) {
    Feed f;
    std::string big(70000, 'x');  // 64-bit length form
    f.bytes = encode_client_frame(Opcode::Ping, "p1", 7) +
              encode_client_frame(Opcode::Text, "hello", 9) +
              not_final(encode_client_frame(Opcode::Binary, "ab", 1)) +
              encode_client_frame(Opcode::Ping, "mid", 2) +
              encode_client_frame(Opcode::Continuation, "cd", 3) +
              encode_client_frame(Opcode::Text, std::string(300, 'y'), 4);
    auto first = f.next();
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->opcode, Opcode::Text);
    EXPECT_EQ(first->payload, "hello");
    auto second = f.next();
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->opcode, Opcode::Binary);
    EXPECT_EQ(second->payload, "abcd");
    EXPECT_EQ(f.pongs, (std::vector<std::string>{"p1", "mid"}));
    EXPECT_EQ(f.next()->payload.size(), 300u);

    const std::pair<std::string, const char*> bad[] = {
        {encode_frame(Opcode::Text, std::string_view("unmasked")), "wrong masking"},
        {encode_client_frame(Opcode::Text, std::string(2000, 'z'), 1), "message too large"},
        {not_final(encode_client_frame(Opcode::Ping, "x", 1)), "bad control frame"},
        {encode_client_frame(Opcode::Continuation, "x", 1), "continuation without a message"},
        {not_final(encode_client_frame(Opcode::Text, "a", 1)) +
             encode_client_frame(Opcode::Text, "b", 1),
         "new message inside a fragmented one"},
        {encode_client_frame(Opcode::Text, "abc", 1).substr(0, 5), "connection closed"},
    };
    for (const auto& [bytes, error] : bad) {
        Feed g;
        g.bytes = bytes;
        auto r = g.next();
        ASSERT_FALSE(r.ok()) << error;
        EXPECT_EQ(r.error(), error);
    }
    Feed h;
    h.bytes = encode_client_frame(Opcode::Text, big, 5);
    EXPECT_EQ(h.next(1 << 20)->payload, big);
}

TEST(WebSocketHandshake, AcceptKeyOfTheProtocolExample) {
    EXPECT_EQ(accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace velkin::ws
