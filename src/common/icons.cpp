#include "src/common/icons.hpp"

#include <array>

#include <dravlen/embedded_icons.hpp>

namespace dravlen::shell::icons {
namespace {

constexpr std::array<std::uint32_t, 6> kSizes{16, 24, 32, 48, 64, 256};

}  // namespace

std::span<const unsigned char> unread_dot_png() { return embedded::unread_dot(); }

std::span<const unsigned char> app_icon_png(std::uint32_t size) {
    switch (size) {
        case 16: return embedded::app_16();
        case 24: return embedded::app_24();
        case 32: return embedded::app_32();
        case 48: return embedded::app_48();
        case 64: return embedded::app_64();
        case 256: return embedded::app_256();
        default: return {};
    }
}

std::span<const std::uint32_t> app_icon_sizes() { return kSizes; }

std::vector<std::span<const unsigned char>> app_icon_pngs() {
    std::vector<std::span<const unsigned char>> pngs;
    pngs.reserve(std::size(kSizes));
    for (std::uint32_t size : kSizes) pngs.push_back(app_icon_png(size));
    return pngs;
}

}  // namespace dravlen::shell::icons
