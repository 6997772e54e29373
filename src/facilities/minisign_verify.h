// Verification of minisign signatures with libsodium.
//
// A public-key file is an "untrusted comment:" line and a Base64 line of 42 bytes: the
// algorithm "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature file is an
// "untrusted comment:" line, a Base64 line of 74 bytes (algorithm, key id, 64-byte signature),
// a "trusted comment:" line and a Base64 line with the global signature: Ed25519 over the
// signature bytes followed by the trusted comment's text. The algorithm "Ed" (legacy) signs the
// file itself; "ED" signs its BLAKE2b-512 hash, so large files can be verified as a stream.
// Both signatures must verify.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace velkin {

inline constexpr const char* kSignatureFailedText = "The signature verification failed";
inline constexpr const char* kSignatureOtherKeyText =
    "The signature was created with a different key than the one provided";

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED"; false for the legacy "Ed"
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the public-key file's text, that text Base64-encoded (the form the settings carry),
// or the bare key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
// The signature file's text.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> message);
// Reads the file in blocks for "ED"; "Ed" needs the whole file in memory.
Status minisign_verify_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file);

}  // namespace velkin
