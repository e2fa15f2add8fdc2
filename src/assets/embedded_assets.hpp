#pragma once

#include "core/app_settings.hpp"
#include "core/asset_table.hpp"

namespace parvola {

// Defined by the generated source that the build writes from dist/ and icons/32x32.png.
const AssetTable& embeddedAssetTable();
RgbaImage embeddedWindowIcon();

}  // namespace parvola
