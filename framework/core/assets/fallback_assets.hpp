#pragma once
// The local page's files, compressed and hashed at build time (target fw_fallback_assets).

#include "framework/core/assets/embedded_asset.hpp"

namespace dravlen::fw {

AssetBundle fallback_assets();

}  // namespace dravlen::fw
