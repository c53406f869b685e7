// RFC 3492 Punycode. Our own codec, because UTS #46 as the URL Standard applies it places no
// length limit on labels, while the IDNA library stops at 63 octets.

#include <cstdint>
#include <limits>

#include "framework/core/url/internal.hpp"

namespace dravlen::fw::url::detail {
namespace {

// Converts a label between code points and Punycode in both directions. The encoder writes the
// ASCII characters first and then a variable-length number for each other code point, and the
// decoder reads those numbers to find which code point to insert and where. Both sides adjust
// their bias through adapt and threshold, so a change to either helper affects both.
constexpr uint32_t kBase = 36;
constexpr uint32_t kTmin = 1;
constexpr uint32_t kTmax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();

// Sets the bias from the size of the last delta, so that the next number takes few digits. points
// must not be zero, and callers pass at least 1.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (((kBase - kTmin + 1) * delta) / (delta + kSkew));
}

uint32_t threshold(uint32_t k, uint32_t bias) {
    if (k <= bias) return kTmin;
    if (k >= bias + kTmax) return kTmax;
    return k - bias;
}

char encode_digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

uint32_t decode_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0') + 26;
    if (c >= 'a' && c <= 'z') return static_cast<uint32_t>(c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<uint32_t>(c - 'A');
    // kBase is one more than the largest digit, so the decoder detects a bad character with digit
    // >= kBase.
    return kBase;
}

}  // namespace

std::optional<std::string> punycode_encode(std::u32string_view input) {
    std::string out;
    for (char32_t c : input) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
    }
    const auto basic = static_cast<uint32_t>(out.size());
    uint32_t handled = basic;
    if (basic > 0) out.push_back('-');
    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    while (handled < input.size()) {
        // Picks the smallest code point not yet written, since code points are encoded in
        // ascending order.
        uint32_t m = kMax;
        for (char32_t c : input) {
            if (c >= n && c < m) m = c;
        }
        // Tests by division, so the multiplication and sum on the next line cannot wrap.
        if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : input) {
            if (c < n && ++delta == 0) return std::nullopt;
            if (c != n) continue;
            // For "bücher", delta is 124 * 6 + 1 = 745. With bias 72 the digits are 10, 21 and 0,
            // giving "bcher-kva".
            uint32_t q = delta;
            for (uint32_t k = kBase;; k += kBase) {
                const uint32_t t = threshold(k, bias);
                if (q < t) break;
                out.push_back(encode_digit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(encode_digit(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

std::optional<std::u32string> punycode_decode(std::string_view input) {
    std::u32string out;
    size_t pos = 0;
    const size_t delimiter = input.rfind('-');
    if (delimiter != std::string_view::npos) {
        for (size_t i = 0; i < delimiter; ++i) {
            if (static_cast<unsigned char>(input[i]) >= 0x80) return std::nullopt;
            out.push_back(static_cast<unsigned char>(input[i]));
        }
        // A "-" in first place is not skipped, so the loop below refuses it as a digit.
        if (delimiter > 0) pos = delimiter + 1;
    }
    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    while (pos < input.size()) {
        const uint32_t old_i = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (pos >= input.size()) return std::nullopt;
            const uint32_t digit = decode_digit(input[pos++]);
            if (digit >= kBase) return std::nullopt;
            if (digit > (kMax - i) / w) return std::nullopt;
            i += digit * w;
            const uint32_t t = threshold(k, bias);
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return std::nullopt;
            w *= kBase - t;
        }
        const auto length = static_cast<uint32_t>(out.size() + 1);
        bias = adapt(i - old_i, length, old_i == 0);
        // Full rounds of length raise n, and the remainder is the insert position. For
        // "bcher-kva", 745 / 6 raises n by 124 to 0xFC, and the remainder 1 puts it after "b".
        if (i / length > kMax - n) return std::nullopt;
        n += i / length;
        i %= length;
        if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
        out.insert(out.begin() + i, static_cast<char32_t>(n));
        // The next number counts on from just after the inserted code point.
        ++i;
    }
    return out;
}

}  // namespace dravlen::fw::url::detail
