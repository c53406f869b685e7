#pragma once

#include <cstdint>

#include "tools/icon_gen/rgba_image.hpp"

namespace dravlen::icon_gen {

// The application icon at size x size: an orange rounded square with a white bold "D".
RgbaImage render_app_icon(std::uint32_t size);

}  // namespace dravlen::icon_gen
