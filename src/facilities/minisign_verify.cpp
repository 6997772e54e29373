/*
 * Parses minisign key and signature text into fixed-size structures and checks signatures with
 * libsodium's Ed25519. The parsers share lines_of, trim and decode to split the text into lines
 * and Base64-decode the payload lines, then copy bytes at fixed offsets. Both verify functions run
 * the same order: library start-up, key-id match, the main signature over the message or its hash,
 * then the global signature over the signature bytes and the trusted comment. Any failure returns
 * at once with a fixed message.
 */
#include "facilities/minisign_verify.h"

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "framework/base64.h"

namespace velkin {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on LF and strips one trailing CR per line, then drops trailing blank lines; "a\r\nb\n\n"
// gives a and b. Blank lines inside the text are kept and count toward the line checks.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::vector<std::uint8_t>> decode(std::string_view line) {
    return base64_decode(trim(line));
}

bool sodium_ready() {
    // The static is initialised once, even when several threads arrive together; sodium_init
    // returns 1 when already started, which also counts as ready.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool ed25519_ok(const std::array<std::uint8_t, 64>& sig, std::span<const std::uint8_t> message,
                const std::array<std::uint8_t, 32>& key) {
    return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), key.data()) == 0;
}

Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& sig) {
    if (key.key_id != sig.key_id) return Error{kSignatureOtherKeyText};
    return {};
}

Status check_global(const MinisignPublicKey& key, const MinisignSignature& sig) {
    // The global signature covers the 64 signature bytes followed by the trusted comment text, so
    // altering the trusted comment fails verification.
    std::vector<std::uint8_t> signed_part(sig.signature.begin(), sig.signature.end());
    signed_part.insert(signed_part.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!ed25519_ok(sig.global_signature, signed_part, key.key)) return Error{kSignatureFailedText};
    return {};
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
    const std::string bad = "The update public key could not be read";
    text = trim(text);
    std::string unwrapped;
    // 42 key bytes encode to 56 Base64 characters, so text without the comment prefix and longer
    // than that is taken as a Base64-wrapped key file and unwrapped first.
    if (text.rfind(kUntrusted, 0) != 0 && text.size() > 56) {
        // Not the file itself: the settings hold the file Base64-encoded.
        auto bytes = base64_decode(text);
        if (!bytes) return Error{bad + ": it is not Base64 text"};
        unwrapped.assign(bytes->begin(), bytes->end());
        text = unwrapped;
    }
    auto lines = lines_of(text);
    std::string_view key_line;
    if (lines.size() == 2 && lines[0].rfind(kUntrusted, 0) == 0)
        key_line = lines[1];
    else if (lines.size() == 1)
        key_line = lines[0];
    else
        return Error{bad + ": expected a comment line and a key line"};
    auto raw = decode(key_line);
    // 42 bytes hold the 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte key at
    // offset 10.
    if (!raw || raw->size() != 42) return Error{bad + ": the key line is not a minisign key"};
    if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return Error{bad + ": unsupported key algorithm"};
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
    const std::string bad = "The signature could not be read";
    auto lines = lines_of(text);
    // Exactly four lines are accepted, with the comment prefixes on the first and third.
    if (lines.size() != 4 || lines[0].rfind(kUntrusted, 0) != 0 || lines[2].rfind(kTrusted, 0) != 0)
        return Error{bad + ": it is not a minisign signature file"};
    auto raw = decode(lines[1]);
    // 74 bytes hold the 2-byte tag, the 8-byte key id at offset 2 and the 64-byte signature at
    // offset 10.
    if (!raw || raw->size() != 74) return Error{bad + ": the signature line is malformed"};
    MinisignSignature sig;
    if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
        sig.prehashed = false;
    else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
        sig.prehashed = true;
    else
        return Error{bad + ": unsupported signature algorithm"};
    std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
    std::memcpy(sig.signature.data(), raw->data() + 10, 64);
    // The trusted comment is stored without its prefix, which is the form check_global signs over.
    sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
    auto global = decode(lines[3]);
    if (!global || global->size() != 64) return Error{bad + ": the global signature is malformed"};
    std::memcpy(sig.global_signature.data(), global->data(), 64);
    return sig;
}

Status minisign_verify(const MinisignPublicKey& key, const MinisignSignature& sig,
                       std::span<const std::uint8_t> message) {
    if (!sodium_ready()) return Error{"the cryptography library could not be initialised"};
    // A key-id mismatch is reported before any cryptography, with its own message.
    if (auto s = check_key_id(key, sig); !s) return s;
    bool ok;
    if (sig.prehashed) {
        std::array<std::uint8_t, 64> hash{};
        // The hash is unkeyed BLAKE2b with a 64-byte output, matching the streamed hash in
        // minisign_verify_file.
        crypto_generichash(hash.data(), hash.size(), message.data(), message.size(), nullptr, 0);
        ok = ed25519_ok(sig.signature, hash, key.key);
    } else {
        ok = ed25519_ok(sig.signature, message, key.key);
    }
    if (!ok) return Error{kSignatureFailedText};
    return check_global(key, sig);
}

Status minisign_verify_file(const MinisignPublicKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file) {
    if (!sodium_ready()) return Error{"the cryptography library could not be initialised"};
    if (auto s = check_key_id(key, sig); !s) return s;
    std::ifstream in(file, std::ios::binary);
    if (!in) return Error{"could not open the downloaded update " + file.string()};
    if (!sig.prehashed) {
        // The legacy form needs every byte at once, so the file is loaded in full and handed to
        // minisign_verify, which repeats the start-up and key-id checks.
        std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        if (in.bad()) return Error{"could not read the downloaded update " + file.string()};
        return minisign_verify(key, sig, all);
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 64);
    // Hashes the file in 65536-byte blocks; the last short read sets the end-of-file state, but
    // gcount still reports its bytes, so they are hashed before the loop ends.
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        auto n = in.gcount();
        if (n > 0)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(block.data()),
                                      static_cast<unsigned long long>(n));
    }
    // bad() tells a real read error apart from the normal end of the file.
    if (in.bad()) return Error{"could not read the downloaded update " + file.string()};
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    if (!ed25519_ok(sig.signature, hash, key.key)) return Error{kSignatureFailedText};
    return check_global(key, sig);
}

}  // namespace velkin
