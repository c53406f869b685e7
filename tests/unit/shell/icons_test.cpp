/*
 * Checks the icon images built into the program and the icon files in the source tree, both as
 * stored bytes and as decoded pixels. Small readers fetch files and integers, one helper checks
 * the PNG header, and another builds on it to check the look of the app icon at a given size. The
 * container tests walk the directory of an ICO file or the chunks of an ICNS file and pass each
 * embedded PNG to that same helper. Lengths and offsets are checked before they are used, since
 * the readers do no bounds checks of their own.
 */
#include "src/common/icons.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/icons/png_decode.hpp"

namespace dravlen::shell::icons {
namespace {

using fw::icons::decode_png_rgba;
using fw::icons::DecodedImage;

// Reads a whole file from the icons folder, in binary mode so that no newline is translated. A
// file that cannot be opened marks the test as failed but still returns, with an empty vector, so
// callers have to check the size before indexing.
std::vector<unsigned char> read_icon(const std::string& name) {
    std::ifstream in(std::string(DRAVLEN_SOURCE_DIR) + "/icons/" + name, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a big-endian number, as PNG and ICNS store them: 00 00 00 20 gives 32. The bytes are
// widened first, because shifting a plain int left by 24 could reach its sign bit. The caller
// makes sure four bytes are there.
std::uint32_t be32(std::span<const unsigned char> b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The little-endian counterpart, for the ICO directory: 20 00 00 00 gives 32.
std::uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// The header fields as stored, which a decoder to RGBA would hide.
void expect_rgba8_non_interlaced(std::span<const unsigned char> png, std::uint32_t side) {
    // 33 bytes are the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13, CRC
    // 4. This covers the fixed offsets read below. A fatal failure leaves only this helper; the
    // calling test goes on.
    ASSERT_GE(png.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    // The IHDR data starts at byte 16 with width and height, four bytes each, followed by the
    // single-byte fields from byte 24.
    EXPECT_EQ(be32(png, 16), side);
    EXPECT_EQ(be32(png, 20), side);
    EXPECT_EQ(png[24], 8) << "bit depth";
    EXPECT_EQ(png[25], 6) << "colour type RGBA";
    EXPECT_EQ(png[28], 0) << "interlace";
}

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// Rows are stored top to bottom with 4 bytes a pixel: in an image 32 wide, x=1 y=2 starts at (2 *
// 32 + 1) * 4 = 260. There is no range check, so callers confirm width and height first.
Rgba pixel(const DecodedImage& img, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &img.rgba[(std::size_t{y} * img.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(UnreadDot, EveryPixelFollowsTheDiscFormula) {
    const auto png = unread_dot_png();
    expect_rgba8_non_interlaced(png, 32);
    auto img = decode_png_rgba(png);
    ASSERT_TRUE(img.ok()) << img.error();
    ASSERT_EQ(img->width, 32u);
    ASSERT_EQ(img->height, 32u);
    int whites = 0;
    for (std::uint32_t y = 0; y < 32; ++y) {
        for (std::uint32_t x = 0; x < 32; ++x) {
            // d^2 = (x + 0.5 - 16)^2 + (y + 0.5 - 16)^2 is a multiple of 1/4: compare 4 d^2 exactly.
            const long fx = 2 * static_cast<long>(x) - 31;
            const long fy = 2 * static_cast<long>(y) - 31;
            const long four_d2 = fx * fx + fy * fy;
            // Beyond radius 16 the pixel is transparent, between 15 and 16 it is white, and inside
            // that it is red. Pixel (0,0) gives 961 + 961 = 1922, above 1024, so transparent;
            // (0,15) gives 961 + 1 = 962, above 900, so white; (15,15) gives 2, so red.
            const Rgba want = four_d2 > 4 * 256   ? Rgba{0, 0, 0, 0}
                              : four_d2 > 4 * 225 ? Rgba{255, 255, 255, 255}
                                                  : Rgba{230, 40, 40, 255};
            // Of the three colours only white has 255 in its red channel, so this counts the
            // pixels of the ring.
            whites += want.r == 255 ? 1 : 0;
            EXPECT_EQ(pixel(*img, x, y), want) << "x=" << x << " y=" << y;
        }
    }
    EXPECT_GT(whites, 0);
}

TEST(UnreadDot, EmbeddedBytesAreTheCommittedFile) {
    const auto embedded = unread_dot_png();
    const auto file = read_icon("unread-dot.png");
    // This form of std::equal compares the lengths too, so a missing or longer file fails instead
    // of matching on a common beginning.
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin(), file.end()));
}

// An orange rounded square: transparent corners, orange margin around the letter, white letter.
void expect_app_icon(std::span<const unsigned char> png, std::uint32_t side) {
    expect_rgba8_non_interlaced(png, side);
    auto img = decode_png_rgba(png);
    ASSERT_TRUE(img.ok()) << img.error();
    ASSERT_EQ(img->width, side);
    ASSERT_EQ(img->height, side);
    // The corners only have to be less than half opaque, which leaves room for a softened edge at
    // small sizes.
    EXPECT_LT(pixel(*img, 0, 0).a, 128) << side;
    EXPECT_LT(pixel(*img, side - 1, side - 1).a, 128) << side;
    const Rgba orange{255, 107, 53, 255};
    // Samples the margin above and to the left of the letter: for side 32 these are (16,4) and
    // (4,16). The colour has to match exactly.
    EXPECT_EQ(pixel(*img, side / 2, side / 8), orange) << side;
    EXPECT_EQ(pixel(*img, side / 8, side / 2), orange) << side;
    bool white = false;
    // Searches the middle half of the image, 8 to 23 for side 32, and stops at the first pure
    // white pixel; one is enough to show that the letter is there.
    for (std::uint32_t y = side / 4; y < side * 3 / 4 && !white; ++y) {
        for (std::uint32_t x = side / 4; x < side * 3 / 4 && !white; ++x) {
            white = pixel(*img, x, y) == Rgba{255, 255, 255, 255};
        }
    }
    EXPECT_TRUE(white) << side;
}

TEST(AppIcon, EveryEmbeddedSizeDecodesAsTheIcon) {
    std::vector<std::uint32_t> sizes(app_icon_sizes().begin(), app_icon_sizes().end());
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
    for (std::uint32_t side : sizes) {
        SCOPED_TRACE(side);
        expect_app_icon(app_icon_png(side), side);
    }
    // A size that is not embedded gives an empty span. That includes 128, which exists as a bundle
    // file but not inside the program.
    EXPECT_TRUE(app_icon_png(0).empty());
    EXPECT_TRUE(app_icon_png(128).empty());
    // What the window manager is given: every size, smallest first.
    const auto all = app_icon_pngs();
    ASSERT_EQ(all.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Comparing addresses shows that the list refers to the same embedded bytes and not to
        // copies of them.
        EXPECT_EQ(all[i].data(), app_icon_png(sizes[i]).data()) << sizes[i];
        EXPECT_EQ(all[i].size(), app_icon_png(sizes[i]).size()) << sizes[i];
    }
}

TEST(AppIcon, BundlePngsHaveTheirNamedSizes) {
    for (auto [name, side] : {std::pair{"32x32.png", 32u}, std::pair{"128x128.png", 128u},
                              std::pair{"128x128@2x.png", 256u}, std::pair{"app-24.png", 24u}}) {
        SCOPED_TRACE(name);
        expect_app_icon(read_icon(name), side);
    }
}

// 20 and 40: the notification area's icon at 125 and 250 %, drawn for that size rather than scaled.
TEST(AppIcon, IcoHoldsEveryTrayAndTaskbarSizeAsPngEntries) {
    const auto ico = read_icon("icon.ico");
    const std::uint32_t sides[] = {16, 20, 24, 32, 40, 48, 64, 256};
    constexpr std::size_t kCount = std::size(sides);
    // The 6-byte header and eight 16-byte directory entries make 134 bytes, which have to be
    // present before any of them is read.
    ASSERT_GE(ico.size(), 6u + kCount * 16);
    // The header holds three 16-bit little-endian numbers: a reserved 0, the type 1 for icons, and
    // the number of entries.
    EXPECT_EQ(ico[0] | ico[1] << 8, 0);
    EXPECT_EQ(ico[2] | ico[3] << 8, 1);
    ASSERT_EQ(ico[4] | ico[5] << 8, kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        SCOPED_TRACE(sides[i]);
        const std::size_t entry = 6 + 16 * i;
        EXPECT_EQ(ico[entry], sides[i] % 256);  // 0 stands for 256
        EXPECT_EQ(ico[entry + 1], sides[i] % 256);
        EXPECT_EQ(ico[entry + 6] | ico[entry + 7] << 8, 32);
        // Each entry gives the size of its image and the offset from the start of the file. The
        // sum is formed in std::size_t, so with 64-bit sizes it cannot wrap before the comparison,
        // and subspan below needs the range to lie inside the file.
        const std::uint32_t size = le32(ico, entry + 8);
        const std::uint32_t offset = le32(ico, entry + 12);
        ASSERT_LE(std::size_t{offset} + size, ico.size());
        expect_app_icon(std::span(ico).subspan(offset, size), sides[i]);
    }
}

TEST(AppIcon, IcnsEntriesCoverTheFileAndDecodeAtTheirTypesSizes) {
    const auto icns = read_icon("icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The length in the header counts the whole file, including the 8 header bytes.
    ASSERT_EQ(be32(icns, 4), icns.size());
    // Entries are matched by position, so the order here is the order in the file. Some types
    // share a pixel size, such as "icp5" and "ic11" at 32, so the type has to be compared as well
    // as the image.
    const std::vector<std::pair<std::string, std::uint32_t>> sizes_by_type{
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256},
        {"ic09", 512}, {"ic11", 32}, {"ic12", 64}, {"ic13", 256}, {"ic14", 512}};
    std::size_t at = 8;
    std::size_t index = 0;
    while (at < icns.size()) {
        ASSERT_LE(at + 8, icns.size());
        ASSERT_LT(index, sizes_by_type.size());
        const std::string type(icns.begin() + static_cast<long>(at), icns.begin() + static_cast<long>(at) + 4);
        const std::uint32_t length = be32(icns, at + 4);
        // A chunk's length includes its own 8-byte header. A smaller value would make length - 8
        // wrap around, and 0 would keep the loop in place forever.
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, icns.size());
        EXPECT_EQ(type, sizes_by_type[index].first);
        SCOPED_TRACE(type);
        expect_app_icon(std::span(icns).subspan(at + 8, length - 8), sizes_by_type[index].second);
        at += length;
        ++index;
    }
    // The loop also ends cleanly when entries are missing at the end; this catches that.
    EXPECT_EQ(index, sizes_by_type.size());
}

TEST(PngDecode, RefusesWhatIsNotAWholePng) {
    const auto png = unread_dot_png();
    EXPECT_FALSE(decode_png_rgba({}).ok());
    // 20 bytes end in the middle of the IHDR chunk. Leaving off the last 30 removes the 12-byte
    // IEND chunk and part of what comes before it.
    EXPECT_FALSE(decode_png_rgba(png.first(20)).ok());
    EXPECT_FALSE(decode_png_rgba(png.first(png.size() - 30)).ok());
    std::vector<unsigned char> corrupt(png.begin(), png.end());
    corrupt[60] ^= 0xff;  // inside the compressed data; the CRC no longer matches either
    EXPECT_FALSE(decode_png_rgba(corrupt).ok());
    const unsigned char text[] = "not a png at all, just some words";
    EXPECT_FALSE(decode_png_rgba(text).ok());
}

}  // namespace
}  // namespace dravlen::shell::icons
