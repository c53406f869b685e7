#pragma once
// Which window sizes the core hands to a backend. Window systems keep a window's extent below
// 2^15 pixels (X11 protocol fields, Win32 coordinates); a record read from disk or a caller's
// typo must not reach them as zero, a NaN or a size that overflows their integers.

#include <cstdint>

#include "framework/core/base/result.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

inline constexpr uint32_t kMaxWindowExtent = 32767;

// The size of a new window: width and height finite and from 1 to kMaxWindowExtent, minimums
// finite, from 0 to kMaxWindowExtent.
Result<void> check_window_spec(const WindowSpec& spec);

// A size to set on an existing window, physical pixels.
bool window_size_allowed(uint32_t width, uint32_t height);

}  // namespace dravlen::fw
