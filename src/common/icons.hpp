#pragma once
// The shell's icons, compiled in from icons/ at the repository root.

#include <cstdint>
#include <span>
#include <vector>

namespace dravlen::shell::icons {

// 32 x 32 RGBA PNG: the red dot laid over the task-bar button while there are unread items.
std::span<const unsigned char> unread_dot_png();

// The application icon as a PNG of size x size pixels; empty for a size that is not embedded.
std::span<const unsigned char> app_icon_png(std::uint32_t size);

// The embedded sizes, smallest first: 16, 24, 32, 48, 64, 256.
std::span<const std::uint32_t> app_icon_sizes();

// Every embedded size of the application icon, smallest first, for a window manager to pick from.
std::vector<std::span<const unsigned char>> app_icon_pngs();

}  // namespace dravlen::shell::icons
