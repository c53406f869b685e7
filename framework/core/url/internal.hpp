#pragma once
// Pieces shared by the URL parser's translation units; not part of the public interface.

#include <optional>
#include <string>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::url::detail {

// Input is decoded once into code points so the state machine can step back and forth freely.
std::u32string decode_utf8(std::string_view bytes);  // invalid sequences become U+FFFD
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);

inline bool is_ascii_alpha(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
inline bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
inline bool is_ascii_hex_digit(char32_t c) {
    return is_ascii_digit(c) || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F');
}
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline char32_t ascii_lower(char32_t c) { return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c; }
int hex_value(char32_t c);  // -1 when not a hex digit

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_encode_set(char32_t c, EncodeSet set);
// UTF-8 percent-encodes `c` (when it is in `set`) and appends the result.
void percent_encode_append(std::string& out, char32_t c, EncodeSet set);
std::string percent_decode(std::string_view text);

bool is_forbidden_host_code_point(char32_t c);
bool is_forbidden_domain_code_point(char32_t c);

bool is_special_scheme(std::string_view scheme);

// The host parser; returns the host in its serialised form.
Result<std::string> parse_host(std::u32string_view input, bool is_opaque);

// RFC 3492 Punycode without the "xn--" prefix; nullopt on malformed input or overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace dravlen::fw::url::detail
