/*
 * Turns user text into a file name and checks a chosen output path before anything is written
 * there. sanitize_file_name walks the name one UTF-8 code point at a time, maps separators and
 * control characters, then trims and halves spaces. validate_output_path resolves the text through
 * resolve_candidate first: the canonical path when it exists, otherwise a dangling link followed
 * and the canonical parent joined with the last component. It then accepts the result only when
 * path_is_within finds it under one of the canonical Desktop, Documents or home folders.
 */
#include "common/output_paths.h"

#include <optional>
#include <system_error>
#include <vector>

#include "common/app_paths.h"

namespace velkin {
namespace fs = std::filesystem;

namespace {

// Decodes one UTF-8 sequence at `pos`; an invalid byte is returned alone as its own value.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    // The lead byte's high bits give the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
    // 11110xxx is 4. A continuation byte (10xxxxxx) or any other lead gives 0.
    std::size_t len = b0 < 0x80           ? 1
                      : (b0 >> 5) == 0x6  ? 2
                      : (b0 >> 4) == 0xE  ? 3
                      : (b0 >> 3) == 0x1E ? 4
                                          : 0;
    // A bad lead, or a sequence cut off by the end of the text, consumes exactly one byte, so
    // every caller's loop still advances and ends.
    if (len == 0 || pos + len > s.size()) {
        ++pos;
        return 0xFFFFFFFF;  // not a character: never mapped, never trimmed
    }
    // 0x7F >> len keeps the payload bits of the lead byte: the mask is 0x1F for len 2, 0x0F for 3
    // and 0x07 for 4.
    char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        // A non-continuation byte inside the sequence stops decoding after consuming only the
        // lead, so the next call starts at that byte, which may itself begin a valid sequence.
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFFFFFF;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    return cp;
}

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Removes Unicode white space at both ends.
std::string trim_white_space(std::string_view s) {
    // begin set to s.size() marks that no non-white code point has been seen yet; end moves past
    // each non-white code point, so trailing white space is never included.
    std::size_t begin = s.size(), end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(s, pos);
        if (is_white_space(c)) continue;
        if (begin == s.size()) begin = start;
        end = pos;
    }
    // Empty input, or input made only of white space, gives an empty string.
    if (begin == s.size()) return {};
    return std::string(s.substr(begin, end - begin));
}

// Only the ASCII space counts here. A skipped space is never compared with the one after it, which
// is why longer runs are only halved.
std::string halve_double_spaces(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
    }
    return out;
}

// Follows a link whose target does not exist (yet) to the path it names, so that the place
// written to is the one checked.
Result<fs::path> follow_dangling_links(fs::path path) {
    // Each hop either returns a path that is not a link or replaces it by the link's target. A
    // failed status reads as not a link and also returns. The 40-hop limit ends a cycle of links.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        auto target = fs::read_symlink(path, ec);
        if (ec) return Error{"Invalid path: " + ec.message()};
        // A relative target is read from the link's own folder: the link /home/u/out pointing to
        // report.txt gives /home/u/report.txt.
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return Error{"Invalid path: " +
                 std::make_error_code(std::errc::too_many_symbolic_link_levels).message()};
}

// The parent and last component as a path reads when trailing separators and "." components
// are left out ("a/b/" and "a/b/." both give "a" and "b").
struct PathSplit {
    std::optional<fs::path> parent;        // none for a root
    std::optional<std::string> file_name;  // none when the last component is ".."
};

PathSplit split_last_component(const std::string& text) {
    std::string s = text;
    for (;;) {
        // Trailing "/" and "/." are stripped repeatedly, but a lone "/" is kept so a root stays a
        // root. For example, "a/b/./" becomes "a/b/." and then "a/b".
        if (s.size() > 1 && s.back() == '/') {
            s.pop_back();
        } else if (s.size() > 2 && s.ends_with("/.")) {
            s.resize(s.size() - 2);
        } else {
            break;
        }
    }
    // Root or empty text has neither parent nor name. A bare "." has an empty parent, which
    // resolve_candidate rejects as a missing parent directory.
    if (s == "/" || s.empty()) return {std::nullopt, std::nullopt};
    if (s == ".") return {fs::path(), std::nullopt};
    const auto slash = s.rfind('/');
    const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    // Text without a slash gets an empty parent; a slash at index 0 keeps "/" as the parent, so
    // "/x" gives parent "/" and name "x".
    fs::path parent = slash == std::string::npos ? fs::path()
                      : slash == 0               ? fs::path("/")
                                                 : fs::path(s.substr(0, slash));
    if (last == "..") return {parent, std::nullopt};
    return {parent, last};
}

Result<fs::path> resolve_candidate(std::string_view text) {
    const fs::path given{std::string(text)};
    std::error_code ec;
    // An existing target goes through canonical, which follows every link and removes "." and ".."
    // components.
    if (fs::exists(fs::status(given, ec))) {
        auto canonical = fs::canonical(given, ec);
        if (ec) return Error{"Invalid path: " + ec.message()};
        return canonical;
    }
    // For a path that does not exist, a dangling link is followed first, so the parent and name
    // describe where the write would land.
    auto followed = follow_dangling_links(given);
    if (!followed) return followed;
    const PathSplit split = split_last_component(followed->string());
    if (!split.parent) return Error{"Invalid path: no parent directory."};
    // An empty parent comes from text with no slash, such as "out.mp4", so a bare relative name is
    // refused here.
    if (split.parent->empty() || !fs::exists(fs::status(*split.parent, ec)))
        return Error{"Parent directory does not exist."};
    // Only the parent is canonicalized, because the last component does not exist. A ".." last
    // component was turned into nullopt above, so the joined result never ends in "..".
    auto parent = fs::canonical(*split.parent, ec);
    if (ec) return Error{"Invalid path: " + ec.message()};
    if (!split.file_name) return Error{"Invalid path: no file name."};
    return parent / *split.file_name;
}

}  // namespace

std::string sanitize_file_name(std::string_view name, std::string_view default_name) {
    std::string mapped;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        const char32_t c = next_code_point(name, pos);
        // "a/b:c" becomes "a-b-c". An invalid byte decodes to the sentinel, is neither mapped nor
        // a control, and is copied through unchanged.
        if (c == '/' || c == '\\' || c == ':') {
            mapped.push_back('-');
        } else if (is_control(c)) {
            mapped.push_back(' ');
        } else {
            mapped.append(name.substr(start, pos - start));
        }
    }
    // The order is trim, halve inner spaces, then trim again. For example, "  x\n\ny " maps its
    // newlines to spaces, trims to "x  y" and halves to "x y".
    std::string cleaned = trim_white_space(halve_double_spaces(trim_white_space(mapped)));
    // find_first_not_of gives npos both for an empty string and for dots only, such as ".." or
    // "...".
    if (cleaned.find_first_not_of('.') == std::string::npos) return std::string(default_name);
    return cleaned;
}

namespace {

// Whether `path` equals `root` or lies below it, comparing whole components.
bool path_is_within(const fs::path& path, const fs::path& root) {
    // p advances in step with r, so the two paths are compared component by component from the
    // start.
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        // Iterating "/home/u/" ends with an empty element; skipping it lets "/home/u/" still
        // contain "/home/u/x".
        if (r->empty() && std::next(r) == root.end()) break;  // a root written with a final "/"
        // Whole components are compared, so "/home/user2" is not within "/home/user".
        if (p == path.end() || *p != *r) return false;
    }
    return true;
}

}  // namespace

Result<fs::path> validate_output_path(const std::string& path) {
    if (path.empty()) return Error{"Output path cannot be empty."};
    // The path is resolved before any root is looked up, so resolution errors are reported first.
    auto resolved = resolve_candidate(path);
    if (!resolved) return resolved;

    std::vector<fs::path> roots;
    // A lookup that fails is dropped; the call is refused only when all three fail.
    for (auto lookup : {resolve_desktop_dir, resolve_documents_dir, resolve_home_dir})
        if (auto root = lookup()) roots.push_back(*root);
    if (roots.empty()) return Error{"Unable to resolve any allowed output directory."};
    for (const auto& root : roots) {
        std::error_code ec;
        auto canonical_root = fs::canonical(root, ec);
        // A root whose canonical form fails is skipped and the others are still tried. Roots are
        // canonicalized so that a linked home folder compares equal to the canonical output path.
        if (ec) continue;
        if (path_is_within(*resolved, canonical_root)) return resolved;
    }
    return Error{"Output path must be inside Desktop, Documents, or your home directory."};
}

}  // namespace velkin
