// The interface's pages compiled into the program (generated from ui/dist at build time).
#pragma once

#include "framework/embedded_asset_table.h"

namespace velkin {
const EmbeddedAssetData& interface_asset_data();
}
