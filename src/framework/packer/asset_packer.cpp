// Build step: turns the interface's dist folder into a generated source holding the embedded
// asset table. Every file becomes one Brotli stream (window 2^22) in a binary blob that the
// generated source pulls in with .incbin; the source lists the keys in byte order, the offsets
// and the SHA-256 hashes of the ".js" files. Without a dist folder the table holds one page that
// says the interface has not been built.
//
// usage: velkin_asset_packer <dist dir> <out.cpp> <out.bin> <function name>
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PackedFile {
    std::string key;
    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> stored;
    std::size_t offset = 0;
};

constexpr const char* kPlaceholderPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velkin</title></head>"
    "<body style=\"background:#F9F8F4;font-family:sans-serif\"><p>The interface has not been "
    "built. Run scripts/build.sh, which builds ui/ before the program.</p></body></html>\n";

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& plain) {
    std::size_t out_size = BrotliEncoderMaxCompressedSize(plain.size());
    if (out_size == 0) out_size = plain.size() + 1024;
    std::vector<std::uint8_t> out(out_size);
    if (!BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &out_size,
                               out.data())) {
        throw std::runtime_error("brotli compression failed");
    }
    out.resize(out_size);
    return out;
}

std::string sha256_base64(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    unsigned char b64[64];
    int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

std::string sha256_hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    std::string out;
    char buf[3];
    for (unsigned char c : digest) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// A C string literal that survives any byte: everything but plain characters as octal.
std::string c_literal(const std::string& text) {
    std::string out = "\"";
    char buf[5];
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == ' ') {
            out += static_cast<char>(c);
        } else {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: velkin_asset_packer <dist dir> <out.cpp> <out.bin> <function>\n";
        return 2;
    }
    const fs::path dist = argv[1];
    const fs::path out_cpp = argv[2];
    const fs::path out_bin = argv[3];
    const std::string function = argv[4];

    std::vector<PackedFile> files;
    try {
        if (fs::is_directory(dist)) {
            for (const auto& entry : fs::recursive_directory_iterator(dist)) {
                if (!entry.is_regular_file()) continue;
                std::string rel = fs::relative(entry.path(), dist).generic_string();
                files.push_back({"/" + rel, read_file(entry.path()), {}, 0});
            }
        } else {
            std::string page = kPlaceholderPage;
            files.push_back(
                {"/index.html", std::vector<std::uint8_t>(page.begin(), page.end()), {}, 0});
        }
        std::sort(files.begin(), files.end(),
                  [](const PackedFile& a, const PackedFile& b) { return a.key < b.key; });

        std::vector<std::uint8_t> blob;
        for (auto& f : files) {
            f.stored = compress(f.plain);
            f.offset = blob.size();
            blob.insert(blob.end(), f.stored.begin(), f.stored.end());
        }

        std::vector<const PackedFile*> scripts;
        for (const auto& f : files)
            if (f.key.size() > 3 && f.key.compare(f.key.size() - 3, 3, ".js") == 0)
                scripts.push_back(&f);
        std::stable_sort(
            scripts.begin(), scripts.end(),
            [](const PackedFile* a, const PackedFile* b) { return lower(a->key) < lower(b->key); });

        fs::create_directories(out_cpp.parent_path());
        {
            std::ofstream bin(out_bin, std::ios::binary | std::ios::trunc);
            bin.write(reinterpret_cast<const char*>(blob.data()),
                      static_cast<std::streamsize>(blob.size()));
            if (!bin) throw std::runtime_error("cannot write " + out_bin.string());
        }

        const std::string blob_symbol = "velkin_asset_blob_" + function;
        std::ostringstream src;
        src << "// Generated by velkin_asset_packer from " << dist.generic_string()
            << ". Do not edit.\n// blob sha256 " << sha256_hex(blob) << ", " << files.size()
            << " files\n#include \"framework/embedded_asset_table.h\"\n\n";
        src << "__asm__(\".section .rodata\\n.balign 16\\n.global " << blob_symbol << "\\n.hidden "
            << blob_symbol << "\\n"
            << blob_symbol << ":\\n.incbin \\\"" << fs::absolute(out_bin).generic_string()
            << "\\\"\\n.byte 0\\n.previous\\n\");\n";
        src << "extern \"C\" const std::uint8_t " << blob_symbol << "[];\n\nnamespace {\n";
        if (!files.empty()) {
            src << "const velkin::EmbeddedAssetEntry kEntries[] = {\n";
            for (const auto& f : files)
                src << "    {" << c_literal(f.key) << ", " << f.key.size() << ", " << f.offset
                    << ", " << f.stored.size() << "},\n";
            src << "};\n";
        }
        if (!scripts.empty()) {
            src << "const char* const kScriptHashes[] = {\n";
            for (const auto* f : scripts)
                src << "    \"'sha256-" << sha256_base64(f->plain) << "'\",\n";
            src << "};\n";
        }
        src << "}  // namespace\n\nnamespace velkin {\nconst EmbeddedAssetData& " << function
            << "() {\n    static const EmbeddedAssetData data{"
            << (files.empty() ? "nullptr" : "kEntries") << ", " << files.size() << ", "
            << blob_symbol << ", " << (scripts.empty() ? "nullptr" : "kScriptHashes") << ", "
            << scripts.size() << "};\n    return data;\n}\n}  // namespace velkin\n";

        std::ofstream cpp(out_cpp, std::ios::trunc);
        cpp << src.str();
        if (!cpp) throw std::runtime_error("cannot write " + out_cpp.string());
    } catch (const std::exception& e) {
        std::cerr << "velkin_asset_packer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
