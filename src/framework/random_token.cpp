/*
 * Turns 16 bytes from OpenSSL's secure generator into 32 lowercase hex digits, high nibble first;
 * the byte 0xa3 becomes "a3".
 */
#include "framework/random_token.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace velkin {

std::string random_token() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no secure random bytes");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

}  // namespace velkin
