#pragma once
// Windows .ico and macOS .icns containers around PNG images.

#include <cstdint>
#include <string>
#include <vector>

namespace dravlen::icon_gen {

struct SizedPng {
    std::uint32_t size;  // width = height, in pixels
    std::vector<std::uint8_t> png;
};

// ICONDIR with one 32-bit entry per image; each entry's data is the PNG itself.
std::vector<std::uint8_t> make_ico(const std::vector<SizedPng>& images);

struct IcnsEntry {
    std::string type;  // four characters, e.g. "ic07"
    const std::vector<std::uint8_t>* png;
};

// "icns", the big-endian total length, then per entry its type, length (with header) and PNG.
std::vector<std::uint8_t> make_icns(const std::vector<IcnsEntry>& entries);

}  // namespace dravlen::icon_gen
