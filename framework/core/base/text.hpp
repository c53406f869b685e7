#pragma once
// Small text helpers the JSON and URL handling need that the standard library lacks.

#include <string>
#include <string_view>

namespace dravlen::fw {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

// Removes Unicode White_Space code points from both ends of UTF-8 text.
std::string_view trim_unicode_whitespace(std::string_view text);

std::string ascii_lower(std::string_view text);

// Whether `text` begins with `lower_prefix` when ASCII letters are compared without case;
// `lower_prefix` is given in lower case (a URL scheme, say).
bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix);

// '*' matches any run of characters, '?' exactly one; everything else literally.
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace dravlen::fw
