#pragma once
// An application id names the program's own folders and files (settings, web data, the instance
// lock, desktop entries), so it must be one plain path component: not empty, not "." or "..", no
// "/" or NUL, and well-formed UTF-8, which the desktop's file formats require.

#include <string_view>

#include "framework/core/base/text.hpp"

namespace dravlen::fw {

inline bool is_valid_app_id(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos && is_valid_utf8(id);
}

}  // namespace dravlen::fw
