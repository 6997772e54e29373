/*
 * Parses a semantic-version string into its three numeric parts plus the optional pre-release and
 * build suffixes, throwing std::invalid_argument for anything else.
 */
#include "framework/app_context.h"

#include <stdexcept>

namespace velkin {
namespace {
std::uint64_t parse_number(const std::string& part, const std::string& text) {
    // Each part must be 1 to 18 digits with no leading zero ("0" itself passes), so std::stoull
    // can never overflow: "01" and "" are rejected.
    if (part.empty() || part.size() > 18 || (part.size() > 1 && part[0] == '0'))
        throw std::invalid_argument("not a semantic version: " + text);
    for (char c : part)
        if (c < '0' || c > '9') throw std::invalid_argument("not a semantic version: " + text);
    return std::stoull(part);
}
}  // namespace

SemanticVersion parse_semantic_version(const std::string& text) {
    SemanticVersion v;
    std::string core = text;
    // The build is cut off first, so in "1.2.3-beta+x-y" the build keeps "x-y" and the pre-release
    // is "beta".
    if (auto plus = core.find('+'); plus != std::string::npos) {
        v.build = core.substr(plus + 1);
        core.erase(plus);
    }
    if (auto dash = core.find('-'); dash != std::string::npos) {
        v.pre_release = core.substr(dash + 1);
        core.erase(dash);
    }
    auto d1 = core.find('.');
    auto d2 = d1 == std::string::npos ? d1 : core.find('.', d1 + 1);
    if (d2 == std::string::npos || core.find('.', d2 + 1) != std::string::npos)
        throw std::invalid_argument("not a semantic version: " + text);
    v.major = parse_number(core.substr(0, d1), text);
    v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), text);
    v.patch = parse_number(core.substr(d2 + 1), text);
    return v;
}

}  // namespace velkin
