/*
 * Decides whether an application id or a link scheme can be used on every system, and returns an
 * error naming the broken rule. Both checks run from the cheapest test to the most specific and
 * stop at the first failure, so later tests rely on earlier ones: the text is non-empty before its
 * last character is read. Nothing is stored or altered.
 */
#include "framework/core/base/app_id.hpp"

#include <array>
#include <string>

#include "framework/core/base/desktop_schemes.hpp"
#include "framework/core/base/text.hpp"

namespace dravlen::fw {
namespace {

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Windows opens the device instead of a file for these names, whatever extension follows.
bool is_device_name(std::string_view id) {
    // Only the part before the first dot counts, so "Con.tar.gz" gives "con"; without a dot, find
    // returns npos and the whole id is the stem.
    std::string stem = ascii_lower(id.substr(0, id.find('.')));
    // Trailing spaces before the dot are dropped by Windows too ("nul .txt" is NUL).
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    static constexpr std::array<std::string_view, 4> kPlain = {"con", "prn", "aux", "nul"};
    for (std::string_view name : kPlain) {
        if (stem == name) return true;
    }
    // COM1..COM9 and LPT1..LPT9, also with the superscript digits ¹ ² ³ Windows counts as digits.
    if (stem.size() < 4 || (stem.compare(0, 3, "com") != 0 && stem.compare(0, 3, "lpt") != 0)) return false;
    // A view into stem, which outlives it; std::string::substr would return a temporary and leave
    // the view dangling.
    std::string_view number = std::string_view(stem).substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    // Each superscript digit is two bytes in UTF-8, so the one-byte test above cannot catch it.
    // "com10" also has two bytes here but equals none of them, and passes.
    return number == "\xc2\xb9" || number == "\xc2\xb2" || number == "\xc2\xb3";
}

}  // namespace

Result<void> check_app_id(std::string_view id) {
    auto refuse = [&](const char* why) {
        return Error{"the application id \"" + std::string(id) + "\" " + why};
    };
    if (id.empty()) return Error{"the application id is empty"};
    if (id.size() > kMaxAppIdBytes) {
        return Error{"the application id is longer than " + std::to_string(kMaxAppIdBytes) + " bytes"};
    }
    if (!is_valid_utf8(id)) return Error{"the application id is not UTF-8 text"};
    for (char c : id) {
        auto u = static_cast<unsigned char>(c);
        // The unsigned cast matters: where char is signed, the bytes of non-ASCII letters are
        // negative and would all count as below 0x20.
        if (u < 0x20 || u == 0x7f) return Error{"the application id holds a control character"};
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            return refuse("holds a character that cannot be part of a file name");
        }
    }
    if (id.back() == '.' || id.back() == ' ') return refuse("ends with a dot or a space");
    if (is_device_name(id)) return refuse("is a name Windows keeps for a device");
    return success();
}

Result<void> check_own_link_scheme(std::string_view scheme) {
    auto refuse = [&](const char* why) {
        return Error{"the link scheme \"" + std::string(scheme) + "\" " + why};
    };
    if (scheme.empty()) return Error{"a link scheme is empty"};
    if (scheme.size() > 64) return refuse("is longer than 64 characters");
    if (!ascii_letter(scheme.front())) return refuse("does not begin with a letter");
    for (char c : scheme) {
        if (!(ascii_letter(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
            return refuse("holds a character a URL scheme cannot have");
        }
        if (c >= 'A' && c <= 'Z') return refuse("is not in lower case, the form links are compared in");
    }
    if (scheme.back() == '.') return refuse("ends with a dot");
    static constexpr std::array<std::string_view, 4> kTaken = {"ftp", "file", "ws", "wss"};
    // These comparisons are exact, which is enough because the loop above has already refused
    // upper case.
    bool taken = is_desktop_handler_scheme(scheme);
    for (std::string_view s : kTaken) taken = taken || scheme == s;
    if (taken) return refuse("belongs to the web or the desktop, not to the program");
    return success();
}

}  // namespace dravlen::fw
