// The tiny fixture pages under tests/framework/fixture_pages, compiled in like the interface.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/embedded_asset_table.h"

namespace velkin {
const EmbeddedAssetData& fixture_asset_data();

inline std::string read_fixture_file(const std::string& relative) {
    std::ifstream in(std::filesystem::path(VELKIN_FIXTURE_PAGES) / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace velkin
