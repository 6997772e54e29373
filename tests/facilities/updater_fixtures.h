// The updater tests' fixture folder (test keys, signed package, test CA) and how they read it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velkin::updater_fixtures {

inline const std::filesystem::path kFixtures = VELKIN_UPDATER_FIXTURES;

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& p) {
    std::string t = read_text(p);
    return {t.begin(), t.end()};
}

}  // namespace velkin::updater_fixtures
