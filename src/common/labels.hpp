#pragma once
// The labels of the shell's one window and one tray icon. The window's label is also what the
// capability files grant ("windows": ["main"]) and what the window state is saved under, so it
// never changes between versions.

#include <string_view>

namespace dravlen::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kTrayId = "main-tray";

}  // namespace dravlen::shell
