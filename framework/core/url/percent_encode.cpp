// UTF-8 conversion, percent-encode sets and percent-decoding.

#include "framework/core/url/internal.hpp"

namespace dravlen::fw::url::detail {

// Converts between UTF-8 bytes and code points and does the percent-encoding and decoding that URL
// components need. decode_utf8 prepares raw input, and append_utf8 does the reverse for one code
// point, serving both encode_utf8 and percent_encode_append. in_encode_set decides what
// percent_encode_append escapes, so a change to a set alters the stored form of each component
// that uses it. The functions keep no state between calls, and malformed input is replaced or
// copied through instead of being reported as an error.
std::u32string decode_utf8(std::string_view bytes) {
    // The Encoding Standard's decoder: each maximal invalid subpart becomes one U+FFFD, so the
    // result matches what a browser shows for the same bytes.
    std::u32string out;
    out.reserve(bytes.size());
    char32_t code_point = 0;
    int needed = 0;
    int seen = 0;
    // Range allowed for the next continuation byte. Certain lead bytes narrow it for the second
    // byte, and it is widened again once that byte has been accepted or refused.
    unsigned lower = 0x80;
    unsigned upper = 0xBF;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (needed == 0) {
            if (b <= 0x7F) {
                out.push_back(b);
            } else if (b >= 0xC2 && b <= 0xDF) {
                needed = 1;
                code_point = b & 0x1F;
            } else if (b >= 0xE0 && b <= 0xEF) {
                // The narrowed ranges keep out overlong forms (E0, F0), surrogates (ED) and values
                // above U+10FFFF (F4). For example, ED A0 would begin U+D800 and is refused at the
                // A0.
                if (b == 0xE0) lower = 0xA0;
                if (b == 0xED) upper = 0x9F;
                needed = 2;
                code_point = b & 0x0F;
            } else if (b >= 0xF0 && b <= 0xF4) {
                if (b == 0xF0) lower = 0x90;
                if (b == 0xF4) upper = 0x8F;
                needed = 3;
                code_point = b & 0x07;
            } else {
                out.push_back(0xFFFD);
            }
            continue;
        }
        // The bytes E2 41 give U+FFFD and then "A", because 41 is read again with needed back at
        // 0. A lead byte came before, so i is at least 1 and stepping back cannot wrap.
        if (b < lower || b > upper) {
            code_point = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            out.push_back(0xFFFD);
            --i;  // the byte may start a new sequence
            continue;
        }
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (b & 0x3F);
        if (++seen == needed) {
            out.push_back(code_point);
            code_point = 0;
            needed = seen = 0;
        }
    }
    // Input that stops in the middle of a sequence gives one U+FFFD for the whole unfinished tail.
    if (needed != 0) out.push_back(0xFFFD);
    return out;
}

// The value picks the length, and each continuation byte carries six bits: U+00E9 becomes C3 A9.
// There is no range check, so c must not exceed U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) append_utf8(out, c);
    return out;
}

int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
}

bool in_encode_set(char32_t c, EncodeSet set) {
    // Each set includes the one before it in this chain:
    // C0 control < fragment; C0 control < query < special-query; query < path < userinfo.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return c == U' ' || c == U'"' || c == U'<' || c == U'>' || c == U'`';
        case EncodeSet::Query:
            return c == U' ' || c == U'"' || c == U'#' || c == U'<' || c == U'>';
        case EncodeSet::SpecialQuery:
            return in_encode_set(c, EncodeSet::Query) || c == U'\'';
        case EncodeSet::Path:
            return in_encode_set(c, EncodeSet::Query) || c == U'?' || c == U'`' || c == U'{' || c == U'}';
        case EncodeSet::Userinfo:
            return in_encode_set(c, EncodeSet::Path) || c == U'/' || c == U':' || c == U';' || c == U'=' ||
                   c == U'@' || (c >= U'[' && c <= U'^') || c == U'|';
    }
    return true;
}

void percent_encode_append(std::string& out, char32_t c, EncodeSet set) {
    // in_encode_set is true for everything outside 0x20 to 0x7E, so what passes here is printable
    // ASCII and the cast loses nothing.
    if (!in_encode_set(c, set)) {
        out.push_back(static_cast<char>(c));
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string bytes;
    append_utf8(bytes, c);
    // Escapes are written per UTF-8 byte, not per code point, so U+00E9 becomes "%C3%A9".
    for (unsigned char b : bytes) {
        out.push_back('%');
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" not followed by two hex digits is copied as it stands: "%41" becomes "A", while
        // "%4" and "%zz" stay. The result is raw bytes and need not be valid UTF-8.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(static_cast<unsigned char>(text[i + 1])) >= 0 &&
            hex_value(static_cast<unsigned char>(text[i + 2])) >= 0) {
            out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                            hex_value(static_cast<unsigned char>(text[i + 2]))));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00: case U'\t': case U'\n': case U'\r': case U' ': case U'#': case U'/': case U':':
        case U'<': case U'>': case U'?': case U'@': case U'[': case U'\\': case U']': case U'^': case U'|':
            return true;
        default:
            return false;
    }
}

// Extends the host set with the remaining control characters, "%" and DEL, so a "%" left over in a
// domain is refused.
bool is_forbidden_domain_code_point(char32_t c) {
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == U'%' || c == 0x7F;
}

// The comparison is exact, so the scheme must be in lower case, as the parser's Scheme state makes
// it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

}  // namespace dravlen::fw::url::detail
