/*
 * Base64 encoding and decoding through OpenSSL's EVP block functions. The zero bytes those
 * functions produce for padding are trimmed from the decoded output.
 */
#include "framework/base64.h"

#include <openssl/evp.h>

namespace velkin {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // Four characters per started three-byte group, plus one for the NUL that EVP_EncodeBlock
    // writes; the resize drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // Only input made of whole four-character groups is accepted.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 1);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    std::size_t size = static_cast<std::size_t>(n);
    // EVP_DecodeBlock counts padding as zero bytes; take them off again.
    if (!text.empty() && text.back() == '=') --size;
    // "QQ==" decodes to 3 bytes, and the two padding checks bring it down to 1.
    if (text.size() > 1 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

}  // namespace velkin
