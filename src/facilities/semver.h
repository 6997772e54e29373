// Semantic versions as the updater compares them: major.minor.patch, an optional pre-release
// ("-beta.2") and optional build metadata ("+abc"). Precedence follows semver 2.0: numbers
// compare numerically, a pre-release sorts before its release, pre-release identifiers compare
// one by one (numeric ones as numbers and below alphanumeric ones, a shorter list first when
// all shared identifiers are equal), and build metadata is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkin {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre_release;  // identifiers between "-" and "+"
    std::string build;                     // after "+", kept only for display

    std::string to_string() const;
};

// Strict semver text; a leading "v" ("v0.3.78"), as release tools often write it, is accepted.
// Leading zeros in numbers, empty identifiers and other characters are rejected.
std::optional<SemVer> parse_semver(std::string_view text);

// <0, 0 or >0 as `a` has lower, equal or higher precedence than `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace velkin
