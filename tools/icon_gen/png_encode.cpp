/*
 * Encodes RGBA pixels as a PNG by compressing them under many combinations of row filters and zlib
 * settings and keeping the smallest result. encode_png tries six filter sets with each setting,
 * ranks the settings by their best stream and, for thorough effort, refines the leaders row by
 * row. A Candidate keeps filters, settings and the stream they produced together, so the winning
 * bytes go straight into IDAT. Filters and settings are all lossless: effort changes time and file
 * size, not pixels.
 */
#include "tools/icon_gen/png_encode.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>

#include <zlib.h>

namespace dravlen::icon_gen {

namespace {

constexpr int kFilterCount = 5;  // None, Sub, Up, Average, Paeth

struct ZlibSettings {
    int level;
    int window_bits;
    int mem_level;
    int strategy;
};

// Picks the neighbour closest to a + b - c. For a = 10, b = 20, c = 12 the estimate is 18, the
// distances are 8, 2 and 6, and b wins. Ties go to a, then b; a decoder repeats this choice, so
// the order must not change.
std::uint8_t paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// One filtered scan line: the filter type byte followed by the filtered samples.
void filter_row(const RgbaImage& img, std::uint32_t y, int filter, std::uint8_t* out) {
    const std::size_t stride = std::size_t{img.width} * 4;
    const std::uint8_t* row = &img.pixels[y * stride];
    const std::uint8_t* up = y > 0 ? &img.pixels[(y - 1) * stride] : nullptr;
    out[0] = static_cast<std::uint8_t>(filter);
    for (std::size_t i = 0; i < stride; ++i) {
        // Neighbours are the same channel one pixel (four bytes) back, taken from the unfiltered
        // image. Those outside the image count as 0.
        int a = i >= 4 ? row[i - 4] : 0;
        int b = up ? up[i] : 0;
        int c = (up && i >= 4) ? up[i - 4] : 0;
        int predicted = 0;
        switch (filter) {
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: predicted = paeth(a, b, c); break;
            default: break;
        }
        // The difference wraps modulo 256: 5 - 10 is stored as 251, and a decoder adding 10 gets 5
        // again.
        out[1 + i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
}

std::vector<std::uint8_t> filtered_data(const RgbaImage& img, const std::vector<int>& filters) {
    const std::size_t line = std::size_t{img.width} * 4 + 1;
    std::vector<std::uint8_t> data(line * img.height);
    for (std::uint32_t y = 0; y < img.height; ++y) filter_row(img, y, filters[y], &data[y * line]);
    return data;
}

std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& data, const ZlibSettings& s) {
    z_stream zs{};
    if (deflateInit2(&zs, s.level, Z_DEFLATED, s.window_bits, s.mem_level, s.strategy) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // The bound depends on the settings just initialised and covers the worst case, so one
    // Z_FINISH call can complete the stream without a loop that grows the buffer.
    std::vector<std::uint8_t> out(deflateBound(&zs, data.size()));
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = ::deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    // Checked after deflateEnd so that zlib's state is freed on failure too.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
    return out;
}

// libpng's choice: per row, the filter whose output has the smallest sum of signed magnitudes.
std::vector<int> min_sum_filters(const RgbaImage& img) {
    std::vector<int> filters(img.height);
    std::vector<std::uint8_t> line(std::size_t{img.width} * 4 + 1);
    for (std::uint32_t y = 0; y < img.height; ++y) {
        long best = -1;
        for (int f = 0; f < kFilterCount; ++f) {
            filter_row(img, y, f, line.data());
            long sum = 0;
            // Bytes count as signed distances from zero, so 251 adds 5. Starting at 1 leaves out
            // the filter type byte.
            for (std::size_t i = 1; i < line.size(); ++i) sum += line[i] < 128 ? line[i] : 256 - line[i];
            // The strict comparison lets the lower filter number win a tie.
            if (best < 0 || sum < best) {
                best = sum;
                filters[y] = f;
            }
        }
    }
    return filters;
}

struct Candidate {
    std::vector<int> filters;
    ZlibSettings settings;
    std::vector<std::uint8_t> stream;
};

void consider(const RgbaImage& img, const std::vector<int>& filters, const ZlibSettings& s, Candidate& best) {
    auto stream = deflate(filtered_data(img, filters), s);
    // An empty stream marks a best that holds nothing yet. Equal sizes keep the earlier candidate,
    // which refine_rows relies on to terminate. Its s refers to best.settings, so the new value is
    // built completely before best is overwritten.
    if (best.stream.empty() || stream.size() < best.stream.size()) best = {filters, s, std::move(stream)};
}

// Improves the best candidate one row at a time while any single change still helps.
void refine_rows(const RgbaImage& img, Candidate& best) {
    // Rows share one compressed stream, so a change in a late row can make another filter pay off
    // in an earlier one; hence the repeated passes. Each repeat needs at least one byte saved, so
    // the loop ends.
    for (bool improved = true; improved;) {
        improved = false;
        for (std::uint32_t y = 0; y < img.height; ++y) {
            for (int f = 0; f < kFilterCount; ++f) {
                if (f == best.filters[y]) continue;
                // A fresh copy each time, because consider may have replaced best; later trials
                // build on the changes accepted so far.
                auto trial = best.filters;
                trial[y] = f;
                std::size_t before = best.stream.size();
                consider(img, trial, best.settings, best);
                improved = improved || best.stream.size() < before;
            }
        }
    }
}

// Quick effort yields 5 * 2 = 10 settings, thorough 9 * 7 * 9 * 5 = 2835. encode_png compresses
// six times for each.
std::vector<ZlibSettings> settings_for(PngEffort effort) {
    std::vector<ZlibSettings> all;
    const std::array<int, 5> strategies{Z_DEFAULT_STRATEGY, Z_FILTERED, Z_RLE, Z_FIXED, Z_HUFFMAN_ONLY};
    if (effort == PngEffort::quick) {
        for (int strategy : strategies) {
            for (int mem : {8, 9}) all.push_back({9, 15, mem, strategy});
        }
        return all;
    }
    for (int level = 1; level <= 9; ++level) {
        for (int bits = 9; bits <= 15; ++bits) {
            for (int mem = 1; mem <= 9; ++mem) {
                for (int strategy : strategies) all.push_back({level, bits, mem, strategy});
            }
        }
    }
    return all;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], const std::vector<std::uint8_t>& body) {
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    // An index rather than a pointer, since the inserts may reallocate. The CRC covers type and
    // body but not the length.
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    uLong crc = crc32(0L, &out[type_at], static_cast<uInt>(4 + body.size()));
    put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encode_png(const RgbaImage& image, PngEffort effort) {
    std::vector<std::vector<int>> filter_sets;
    // One set per filter, each using that filter for every row.
    for (int f = 0; f < kFilterCount; ++f) filter_sets.emplace_back(image.height, f);
    filter_sets.push_back(min_sum_filters(image));

    // Rank every setting by its best simple filter set, then refine the rows of the leaders.
    std::vector<Candidate> ranked;
    for (const auto& s : settings_for(effort)) {
        Candidate best;
        for (const auto& filters : filter_sets) consider(image, filters, s, best);
        ranked.push_back(std::move(best));
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const Candidate& a, const Candidate& b) { return a.stream.size() < b.stream.size(); });
    // Refining is one compression per row and filter: affordable for the small images only.
    const std::size_t leaders = effort == PngEffort::thorough ? std::min<std::size_t>(ranked.size(), 40) : 0;
    // With no leaders, as in quick effort, the top-ranked candidate is the result. Otherwise a
    // lower-ranked one can still overtake it once refined.
    Candidate winner = ranked.front();
    for (std::size_t i = 0; i < leaders; ++i) {
        Candidate c = ranked[i];
        refine_rows(image, c);
        if (c.stream.size() < winner.stream.size()) winner = std::move(c);
    }

    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, image.width);
    put_u32(ihdr, image.height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filters, no interlace
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", winner.stream);
    put_chunk(png, "IEND", {});
    return png;
}

}  // namespace dravlen::icon_gen
