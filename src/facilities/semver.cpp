/*
 * Parses version text into SemVer and orders versions by precedence. parse_semver drops an
 * optional leading "v", cuts off build metadata at the first "+", then a pre-release at the first
 * remaining "-", checking every identifier, and finally requires exactly three numeric core parts.
 * compare_semver compares the core numbers and then the pre-release lists through
 * compare_identifier; build metadata never takes part.
 */
#include "facilities/semver.h"

#include <algorithm>
#include <charconv>

namespace velkin {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Rejects leading zeros such as "01", and values too large for uint64, which from_chars reports as
// out of range (e.g. "18446744073709551616").
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto dot = s.find('.', start);
        // Every dot makes a part, so empty parts survive: "1..2" gives {"1","","2"} and "" gives
        // {""}, and the checks that follow then reject them. With npos as the count, substr takes
        // the rest.
        parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

int compare_identifier(const std::string& a, const std::string& b) {
    bool an = all_digits(a), bn = all_digits(b);
    if (an && bn) {
        // No leading zeros (checked when parsed): the longer number is the larger one.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        // Equal-length digit strings compare like numbers character by character: "12" against
        // "21" gives -1.
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    if (an != bn) return an ? -1 : 1;  // numeric identifiers sort below alphanumeric ones
    // Alphanumeric identifiers compare by byte value, so "Beta" sorts before "alpha".
    int c = a.compare(b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

}  // namespace

std::string SemVer::to_string() const {
    std::string s =
        std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    // The first identifier follows "-" and the rest follow ".", so {"beta","2"} prints as
    // "-beta.2".
    for (std::size_t i = 0; i < pre_release.size(); ++i) s += (i == 0 ? "-" : ".") + pre_release[i];
    if (!build.empty()) s += "+" + build;
    return s;
}

std::optional<SemVer> parse_semver(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    SemVer v;
    // "+" is looked for first, so a "-" in build metadata ("1.0.0+build-7") does not start a
    // pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        std::string_view build = text.substr(plus + 1);
        for (auto part : split_dots(build))
            if (!identifier_chars(part)) return std::nullopt;
        v.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first "-" splits the text, and "-" is also an identifier character: "1.0.0-rc-1"
    // has the single identifier "rc-1". Leading zeros are refused in numeric pre-release
    // identifiers but allowed in build identifiers.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(text.substr(dash + 1))) {
            if (!identifier_chars(part)) return std::nullopt;
            if (all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
            v.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split_dots(text);
    if (core.size() != 3) return std::nullopt;
    auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A version with a pre-release ranks below the same core without one: 1.0.0-rc < 1.0.0.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < shared; ++i)
        if (int c = compare_identifier(a.pre_release[i], b.pre_release[i])) return c;
    // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha <
    // 1.0.0-alpha.1.
    if (a.pre_release.size() != b.pre_release.size())
        return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
    return 0;
}

}  // namespace velkin
