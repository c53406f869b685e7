#pragma once
// The user's UI languages as BCP 47-like tags, from the locale names GLib derives from LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG ("zh_CN.UTF-8" -> "zh-CN").

#include <string>
#include <vector>

namespace dravlen::fw::gtk {

// Keeps the order, drops "C"/"POSIX" and duplicates, strips encodings and modifiers.
std::vector<std::string> normalise_language_names(const std::vector<std::string>& locale_names);

}  // namespace dravlen::fw::gtk
