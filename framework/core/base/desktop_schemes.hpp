#pragma once
// The schemes whose addresses may leave the program for the desktop's default handlers: web, mail
// and phone, nothing that runs a program or reads a file. One list for the navigation rule, the
// opener's default scope and the page's link click rule.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dravlen::fw {

inline constexpr std::array<std::string_view, 4> kDesktopHandlerSchemes = {"http", "https", "mailto", "tel"};

// `scheme` in its parsed, lower-case form, without ':'.
inline bool is_desktop_handler_scheme(std::string_view scheme) {
    return std::find(kDesktopHandlerSchemes.begin(), kDesktopHandlerSchemes.end(), scheme) !=
           kDesktopHandlerSchemes.end();
}

// URL patterns admitting exactly those schemes ("http://*", "mailto:*", ...). Web addresses
// always serialise with "//", the others never need it.
inline std::vector<std::string> desktop_handler_patterns() {
    std::vector<std::string> out;
    for (std::string_view s : kDesktopHandlerSchemes) {
        bool web = s == "http" || s == "https";
        out.push_back(std::string(s) + (web ? "://*" : ":*"));
    }
    return out;
}

}  // namespace dravlen::fw
