#pragma once
// PNG to straight 8-bit RGBA, whatever the file's own colour type and depth.

#include <cstdint>
#include <span>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::icons {

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4, rows top to bottom
};

Result<DecodedImage> decode_png_rgba(std::span<const unsigned char> png);

}  // namespace dravlen::fw::icons
