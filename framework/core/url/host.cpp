// The host parser: IPv6 literals, opaque hosts of non-special URLs, domains and IPv4 addresses.

#include <array>
#include <cstdint>
#include <vector>

#include "framework/core/url/internal.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw::url::detail {
namespace {

// Lies above the last Unicode code point, 0x10FFFF, so no real character can be mistaken for the
// end of input.
constexpr char32_t kEnd = 0xFFFFFFFF;

using Ipv6 = std::array<uint16_t, 8>;

// Takes the text without its brackets. Pieces are stored from the left as they are read, and those
// that follow a "::" are moved to the right end once the whole input is known.
Result<Ipv6> parse_ipv6(std::u32string_view input) {
    const auto fail = [] { return make_error("invalid IPv6 address"); };
    Ipv6 address{};
    int piece_index = 0;
    // Stays -1 until a "::" is seen, then holds the index of the first piece after it.
    int compress = -1;
    size_t pointer = 0;
    const auto at = [&](size_t i) { return i < input.size() ? input[i] : kEnd; };

    if (at(pointer) == U':') {
        if (at(pointer + 1) != U':') return fail();
        pointer += 2;
        // The "::" takes up one piece itself, so it stands for at least one zero piece.
        compress = ++piece_index;
    }
    while (at(pointer) != kEnd) {
        if (piece_index == 8) return fail();
        // The colon after a piece is consumed along with that piece, so a colon here is the second
        // of a "::", which may occur only once.
        if (at(pointer) == U':') {
            if (compress != -1) return fail();
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // Stops after four digits; a fifth is neither a colon nor the end and fails further down.
        while (length < 4 && is_ascii_hex_digit(at(pointer))) {
            value = value * 16 + static_cast<unsigned>(hex_value(at(pointer)));
            ++pointer;
            ++length;
        }
        if (at(pointer) == U'.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return fail();
            // The digits were read as hexadecimal, so go back and read them again as decimal.
            pointer -= length;
            // Two pieces must still be free, so the index can be 6 at most.
            if (piece_index > 6) return fail();
            int numbers_seen = 0;
            while (at(pointer) != kEnd) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(pointer) == U'.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return fail();
                    }
                }
                if (!is_ascii_digit(at(pointer))) return fail();
                while (is_ascii_digit(at(pointer))) {
                    const int number = static_cast<int>(at(pointer) - U'0');
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        // A number that starts with 0 may have no further digit: "0" passes, "01"
                        // fails.
                        return fail();
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return fail();
                    ++pointer;
                }
                // Two numbers share a piece, the first as its high byte: 192.168 becomes 192 * 256
                // + 168 = 0xC0A8. The index therefore moves on after the second and fourth numbers
                // only.
                address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
            }
            if (numbers_seen != 4) return fail();
            break;
        }
        if (at(pointer) == U':') {
            ++pointer;
            // A single colon must be followed by something, so "1:" fails here.
            if (at(pointer) == kEnd) return fail();
        } else if (at(pointer) != kEnd) {
            return fail();
        }
        address[piece_index] = static_cast<uint16_t>(value);
        ++piece_index;
    }
    if (compress != -1) {
        // Moves the pieces after "::" to the end, last one first, leaving zeros in the gap. For
        // "1::2", compress is 2 and piece_index 3, so one swap exchanges pieces 7 and 2 and gives
        // 1, six zeros, 2.
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return fail();
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // Compress the first longest run of two or more zero pieces.
    int compress = -1;
    // Starting at 1 keeps a lone zero piece written out, and the strict comparison below lets the
    // first of equally long runs win.
    int best = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "[";
    bool ignore_zero = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore_zero && address[i] == 0) continue;
        ignore_zero = false;
        if (compress == i) {
            // After an earlier piece one colon is already written, so a second completes the "::";
            // at the very start both are needed.
            out += (i == 0) ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const unsigned piece = address[i];
        bool leading = true;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0xF;
            // Leading zeros are dropped, but the last digit is always written, so a zero piece
            // gives "0".
            if (leading && digit == 0 && shift != 0) continue;
            leading = false;
            out.push_back(kHex[digit]);
        }
        if (i != 7) out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// Parses one dotted part; values are capped just above 2^32 because anything larger fails anyway.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // The prefix picks the radix: "0x10" is 16, "010" is 8 and "10" is 10. A bare "0x" leaves no
    // digits and counts as 0, while a single "0" is read as decimal.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    uint64_t value = 0;
    for (char ch : input) {
        const int digit = hex_value(static_cast<unsigned char>(ch));
        if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
        value = value * radix + static_cast<unsigned>(digit);
        // Capping on each step keeps the next multiplication within 64 bits however long the part
        // is, and the capped value still fails the range checks in parse_ipv4.
        if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
    }
    return value;
}

// Returns at least one part, which lets callers use back() unchecked; "a." gives "a" and an empty
// part. The parts are views into the text, which must outlive them.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a domain has to be read as IPv4, looking at the last label and ignoring one
// trailing dot.
bool ends_in_a_number(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view input) {
    const auto fail = [] { return make_error("invalid IPv4 address"); };
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail();
    std::vector<uint64_t> numbers;
    for (auto part : parts) {
        auto number = parse_ipv4_number(part);
        if (!number) return fail();
        numbers.push_back(*number);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return fail();
    }
    // The last number fills all the bytes the earlier ones leave, so its limit depends on the
    // count: 2^32 for one number, 2^24 for two, 256 for four. "127.1" is 127 shifted left by 24
    // bits plus 1, which gives 127.0.0.1.
    if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return fail();
    uint64_t ipv4 = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
    }
    return out;
}

// Opaque hosts are neither percent-decoded nor read as IPv4, and an empty input gives an empty
// host.
Result<std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return make_error("invalid host character");
        percent_encode_append(out, c, EncodeSet::C0Control);
    }
    return out;
}

}  // namespace

Result<std::string> parse_host(std::u32string_view input, bool is_opaque) {
    // Brackets are handled before the opaque test, so IPv6 literals are parsed alike for both
    // kinds of host.
    if (!input.empty() && input.front() == U'[') {
        if (input.back() != U']' || input.size() < 2) return make_error("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return make_error(address.error());
        return serialize_ipv6(*address);
    }
    if (is_opaque) return parse_opaque_host(input);
    // Percent-decoded bytes that are not UTF-8 turn into U+FFFD, which IDNA then rejects.
    const std::string domain = encode_utf8(decode_utf8(percent_decode(encode_utf8(input))));
    auto ascii = domain_to_ascii(domain, false);
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace dravlen::fw::url::detail
