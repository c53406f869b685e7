/*
 * Text helpers that work on raw bytes and decode UTF-8 only where code points matter. Validation
 * and trimming share one strict decoder, which reports malformed bytes instead of replacing them:
 * validation then fails, while trimming stops and keeps them. Lowercasing, prefix comparison and
 * glob matching go byte by byte and need no valid UTF-8.
 */
#include "framework/core/base/text.hpp"

#include <cstdint>
#include <optional>

namespace dravlen::fw {
namespace {

// Decodes one code point starting at text[i]; returns it and its length, or nullopt when the bytes
// there are not well-formed UTF-8.
std::optional<std::pair<char32_t, size_t>> decode_at(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t b0 = byte(i);
    if (b0 < 0x80) return std::pair<char32_t, size_t>{b0, 1};
    size_t len;
    char32_t cp;
    // The smallest code point that needs this length. It exposes overlong forms: C0 AF decodes to
    // 0x2F, below 0x80, and is refused.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // Checked before any continuation byte is read, so a sequence cut off at the end of the text
    // is malformed rather than read out of bounds.
    if (i + len > text.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return std::pair<char32_t, size_t>{cp, len};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        auto d = decode_at(text, i);
        if (!d) return false;
        i += d->second;
    }
    return true;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        auto d = decode_at(text, start);
        if (!d || !is_white_space(d->first)) break;
        start += d->second;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the start of the last code point (at most 4 bytes).
        size_t k = end - 1;
        while (k > start && end - k < 4 && (static_cast<uint8_t>(text[k]) & 0xC0) == 0x80) --k;
        auto d = decode_at(text, k);
        // The code point must end exactly at `end`. For a space followed by a stray 0x80, the step
        // back lands on the space, whose length of 1 falls short, so both bytes stay.
        if (!d || k + d->second != end || !is_white_space(d->first)) break;
        end = k;
    }
    return text.substr(start, end - start);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The prefix must already be lower case, since only the text is folded; one holding A to Z never
// matches.
bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix) {
    return text.size() >= lower_prefix.size() && ascii_lower(text.substr(0, lower_prefix.size())) == lower_prefix;
}

bool glob_match(std::string_view pattern, std::string_view text) {
    // Iterative matcher with one backtrack point: linear enough for labels and URLs, and no
    // recursion for a hostile pattern to exhaust.
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more byte and the pattern resumes after it.
            // With "a*c" and "abcc", the star first takes "b", then "bc", so the final "c"
            // matches.
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace dravlen::fw
