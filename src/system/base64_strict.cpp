// The format is checked here in full; OpenSSL's block decoder then only turns valid quads into
// bytes (it would accept white space and missing padding itself). Decoding goes in slices so
// that inputs beyond the decoder's int lengths work.
#include "system/base64_strict.h"

#include <openssl/evp.h>

#include <string>

namespace velkin::system {
namespace {

int symbol_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string symbol_error(const char* what, std::string_view text, std::size_t offset) {
    return std::string(what) + " " +
           std::to_string(static_cast<unsigned>(static_cast<unsigned char>(text[offset]))) +
           ", offset " + std::to_string(offset) + ".";
}

}  // namespace

Result<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::size_t data_end = text.size() - padding;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') {
            if (i < data_end) return Error{"Invalid padding"};
            continue;
        }
        if (symbol_value(text[i]) < 0) return Error{symbol_error("Invalid symbol", text, i)};
    }
    if (text.size() % 4 == 1) return Error{"Invalid input length: " + std::to_string(text.size())};
    if (text.size() % 4 != 0) return Error{"Invalid padding"};
    if (padding > 0 && data_end % 4 < 2) return Error{"Invalid padding"};
    if (padding > 0) {
        // The bits of the last symbol beyond the final byte must be zero.
        const int unused_mask = padding == 2 ? 0x0F : 0x03;
        if (symbol_value(text[data_end - 1]) & unused_mask)
            return Error{symbol_error("Invalid last symbol", text, data_end - 1)};
    }

    std::vector<std::uint8_t> out((text.size() / 4) * 3);
    constexpr std::size_t kSlice = 1 << 20;  // a multiple of 4
    std::size_t written = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += kSlice) {
        const std::size_t len = std::min(kSlice, text.size() - pos);
        const int n = EVP_DecodeBlock(out.data() + written,
                                      reinterpret_cast<const unsigned char*>(text.data() + pos),
                                      static_cast<int>(len));
        if (n < 0) return Error{"Invalid input"};
        written += static_cast<std::size_t>(n);
    }
    out.resize(written - padding);
    return out;
}

}  // namespace velkin::system
