/*
 * Packs PNGs that are already encoded into ICO or ICNS byte buffers, copying their bytes unchanged
 * and in the order given. The ICO side writes little-endian numbers and a directory of offsets
 * ahead of all image data, while the ICNS side writes big-endian numbers and a chain of entries
 * that each carry their own length.
 */
#include "tools/icon_gen/icon_containers.hpp"

#include <stdexcept>

namespace dravlen::icon_gen {

namespace {

void put_le16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put_le16(out, v & 0xffff);
    put_le16(out, v >> 16);
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> make_ico(const std::vector<SizedPng>& images) {
    std::vector<std::uint8_t> out;
    put_le16(out, 0);  // reserved
    put_le16(out, 1);  // type: icon
    put_le16(out, static_cast<std::uint32_t>(images.size()));
    // Image data starts after the 6-byte header and 16 bytes per image. With two images the first
    // lies at 38, and if it has 100 bytes the second lies at 138. The loop that appends the data
    // must keep the same order as this one.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& image : images) {
        // Zero is refused because its directory byte would read as 256.
        if (image.size == 0 || image.size > 256) throw std::runtime_error("icon sizes run from 1 to 256");
        const auto dimension = static_cast<std::uint8_t>(image.size == 256 ? 0 : image.size);  // 0 means 256
        out.push_back(dimension);
        out.push_back(dimension);
        out.push_back(0);  // no palette
        out.push_back(0);  // reserved
        put_le16(out, 1);  // colour planes
        put_le16(out, 32);  // bits per pixel
        put_le32(out, static_cast<std::uint32_t>(image.png.size()));
        put_le32(out, offset);
        offset += static_cast<std::uint32_t>(image.png.size());
    }
    for (const auto& image : images) out.insert(out.end(), image.png.begin(), image.png.end());
    return out;
}

std::vector<std::uint8_t> make_icns(const std::vector<IcnsEntry>& entries) {
    std::vector<std::uint8_t> body;
    for (const auto& entry : entries) {
        // The type is written without a length, so any other size would shift the fields after it.
        if (entry.type.size() != 4) throw std::runtime_error("icns types have four characters");
        body.insert(body.end(), entry.type.begin(), entry.type.end());
        // The length includes the entry's own 8-byte header: a 100-byte PNG gives 108. The pointer
        // must not be null.
        put_be32(body, static_cast<std::uint32_t>(entry.png->size() + 8));
        body.insert(body.end(), entry.png->begin(), entry.png->end());
    }
    std::vector<std::uint8_t> out{'i', 'c', 'n', 's'};
    put_be32(out, static_cast<std::uint32_t>(body.size() + 8));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace dravlen::icon_gen
