#pragma once
// A PNG writer for 8-bit RGBA that searches row filters and zlib settings for the smallest file.
// The icons are encoded once, by hand, so the search may take a while for a few bytes less.

#include <cstdint>
#include <vector>

#include "tools/icon_gen/rgba_image.hpp"

namespace dravlen::icon_gen {

enum class PngEffort {
    quick,     // a few settings; for large images
    thorough,  // every zlib setting and a per-row filter search; for small images
};

// Colour type 6 (RGBA), bit depth 8, no interlace; chunks IHDR, one IDAT, IEND only.
std::vector<std::uint8_t> encode_png(const RgbaImage& image, PngEffort effort);

}  // namespace dravlen::icon_gen
