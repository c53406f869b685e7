#pragma once
// The names the program is known by to the system, fixed when it is built: the application id and
// the link schemes it registers as its own. They are checked once, when the application is built,
// and a program whose names fail the check does not start; a backend may take them as valid.

#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// The application id names the program's folders and files (settings, web data, the instance
// folder, desktop entries) and, on Windows, its instance mutex and pipe and its registry values.
// One id must serve on every system, so it must be what all of them accept as one plain name:
// well-formed UTF-8 of at most kMaxAppIdBytes bytes, no control character, none of / \ : * ? " < > |,
// no trailing dot or space (which also rules out "." and ".."), and not a name Windows keeps for a
// device (CON, NUL, COM1, ... alone or before a dot). The error says which rule it breaks.
Result<void> check_app_id(std::string_view id);

// Room for the instance pipe's name, which adds the user's security id to the application id and
// must stay within Windows' 256 characters.
inline constexpr std::size_t kMaxAppIdBytes = 128;

// A scheme the program registers for its own links: a URL scheme (a letter, then letters, digits,
// "+", "-" and ".") in lower case, the form the URL parser gives a link's scheme, so a link can be
// compared with it; ASCII only, not ending in a dot, at most 64 characters. Never a scheme of the
// web (whose links the browser handles), "file", or one the program hands to the desktop itself.
Result<void> check_own_link_scheme(std::string_view scheme);

}  // namespace dravlen::fw
