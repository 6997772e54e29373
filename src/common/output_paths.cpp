// File-name cleaning and output-path checks for files written where the user chose.
#include "common/output_paths.h"

#include <system_error>

#include "common/app_paths.h"

namespace velkin {
namespace fs = std::filesystem;

namespace {

// Decodes UTF-8; a byte that does not start a valid sequence becomes U+FFFD.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b < 0x80           ? 0
                          : (b >> 5) == 0x6  ? 1
                          : (b >> 4) == 0xE  ? 2
                          : (b >> 3) == 0x1E ? 3
                                             : -1;
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < s.size();
        char32_t cp = extra <= 0 ? b : (b & (0x3F >> extra));
        for (int k = 1; ok && k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((c >> 6) != 2) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (ok && extra > 0) {
            static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
            if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) ok = false;
        }
        if (!ok) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

std::string encode_utf8(const std::u32string& s) {
    std::string out;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Unicode White_Space.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

std::u32string trim(const std::u32string& s) {
    size_t begin = 0, end = s.size();
    while (begin < end && is_white_space(s[begin])) ++begin;
    while (end > begin && is_white_space(s[end - 1])) --end;
    return s.substr(begin, end - begin);
}

bool metadata_readable(const fs::path& p) {
    std::error_code ec;
    auto status = fs::status(p, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

// True when `candidate` equals `root` or lies below it, compared by whole components.
bool lies_within(const fs::path& candidate, const fs::path& root) {
    auto c = candidate.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++c) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (c == candidate.end() || *c != *r) return false;
    }
    return true;
}

}  // namespace

std::string sanitize_file_name(std::string_view name, std::string_view default_name) {
    std::u32string mapped = decode_utf8(name);
    for (char32_t& c : mapped) {
        if (c == U'/' || c == U'\\' || c == U':')
            c = U'-';
        else if (is_control(c))
            c = U' ';
    }
    mapped = trim(mapped);
    std::u32string collapsed;
    for (size_t i = 0; i < mapped.size(); ++i) {
        collapsed.push_back(mapped[i]);
        if (mapped[i] == U' ' && i + 1 < mapped.size() && mapped[i + 1] == U' ') ++i;
    }
    collapsed = trim(collapsed);
    // "." and ".." would name the folder itself or its parent, not a file inside it.
    if (collapsed.empty() || collapsed == U"." || collapsed == U"..")
        return std::string(default_name);
    return encode_utf8(collapsed);
}

std::vector<fs::path> allowed_output_roots() {
    std::vector<fs::path> roots;
    for (auto resolve : {resolve_desktop_dir, resolve_documents_dir, resolve_home_dir})
        if (auto dir = resolve()) roots.push_back(*dir);
    return roots;
}

Result<fs::path> validate_output_path(const std::string& text, const std::vector<fs::path>& roots) {
    if (text.empty()) return Error{"Output path cannot be empty."};
    const fs::path path(text);
    std::error_code ec;
    fs::path candidate;
    if (metadata_readable(path)) {
        candidate = fs::canonical(path, ec);
        if (ec) return Error{"Invalid path: " + ec.message()};
    } else {
        // Components as the path spells them: repeated and trailing separators and inner "."
        // parts carry no name.
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= text.size()) {
            size_t slash = text.find('/', start);
            if (slash == std::string::npos) slash = text.size();
            std::string part = text.substr(start, slash - start);
            if (!part.empty() && !(part == "." && !(parts.empty() && text[0] != '/')))
                parts.push_back(part);
            start = slash + 1;
        }
        if (parts.empty()) return Error{"Invalid path: no parent directory."};
        fs::path parent = text[0] == '/' ? fs::path("/") : fs::path();
        for (size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
        if (parent.empty() || !metadata_readable(parent))
            return Error{"Parent directory does not exist."};
        fs::path canonical_parent = fs::canonical(parent, ec);
        if (ec) return Error{"Invalid path: " + ec.message()};
        const std::string& name = parts.back();
        if (name == "." || name == "..") return Error{"Invalid path: no file name."};
        candidate = canonical_parent / name;
    }

    if (roots.empty()) return Error{"Unable to resolve any allowed output directory."};
    for (const auto& root : roots) {
        fs::path canonical_root = fs::canonical(root, ec);
        if (ec) continue;
        if (lies_within(candidate, canonical_root)) return candidate;
    }
    return Error{"Output path must be inside Desktop, Documents, or your home directory."};
}

Result<fs::path> validate_output_path(const std::string& text) {
    return validate_output_path(text, allowed_output_roots());
}

}  // namespace velkin
