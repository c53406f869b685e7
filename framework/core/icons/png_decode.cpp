#include "framework/core/icons/png_decode.hpp"

#include <cstring>
#include <string>

#include <png.h>

namespace dravlen::fw::icons {

namespace {

// Large enough for any icon, small enough that a hostile header cannot demand gigabytes.
constexpr std::uint32_t kMaxSide = 4096;

}  // namespace

Result<DecodedImage> decode_png_rgba(std::span<const unsigned char> png) {
    if (png.empty()) return make_error("no PNG data");
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
        std::string why = image.message;
        png_image_free(&image);
        return make_error("PNG not readable: " + why);
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        png_image_free(&image);
        return make_error("PNG dimensions out of range");
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string why = image.message;
        png_image_free(&image);
        return make_error("PNG not decodable: " + why);
    }
    return out;
}

}  // namespace dravlen::fw::icons
