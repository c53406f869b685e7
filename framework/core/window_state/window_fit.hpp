#pragma once
// Keeps a window inside the part of its monitor that panels and task bars leave free. A window
// taller than that area has its close button or its bottom edge out of reach, and several window
// managers answer such a window by maximising it, which the next exit then saves as the user's
// choice.

#include <cstdint>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

struct WorkArea {
    int32_t x = 0, y = 0;
    uint32_t width = 0, height = 0;
};

// The monitor's work area, or the whole monitor when the backend could not say.
WorkArea work_area_of(const MonitorInfo& monitor);

// The monitor a window belongs to: with a known place the one under the centre of its outer
// rectangle, else the one it overlaps most; the primary one when the place is unknown or off
// every monitor; the first when none is marked primary. Null only for an empty list.
const MonitorInfo* monitor_for(const PhysicalRect& window, const FrameInsets& frame, bool place_known,
                               const std::vector<MonitorInfo>& monitors);

// `window` (outer place, inner size) shrunk so its outer rectangle fits `area`, but never below
// the minimum inner size: on a work area smaller than the minimum the minimum wins and the window
// keeps its top-left corner in the area, where its title bar stays reachable. A window as large as
// the area on both axes keeps a twentieth of each axis free, so that no window manager takes it for
// one to maximise. With a known place the window is also moved into the area; otherwise the place
// is left to the window system.
PhysicalRect fit_to_work_area(const PhysicalRect& window, const FrameInsets& frame, uint32_t min_width,
                              uint32_t min_height, const WorkArea& area, bool place_known);

// `wanted` (a geometry about to be set on `window`) fitted to the work area of its monitor, with
// the window's frame.
PhysicalRect fit_for_window(const PlatformWindow& window, const PhysicalRect& wanted, bool place_known,
                            uint32_t min_width, uint32_t min_height, const std::vector<MonitorInfo>& monitors);

// The platform's window fitted to its monitor: sets what changed, skips a maximised, fullscreen
// or minimised window (its normal geometry is not on screen). Failing operations are ignored.
void fit_window_to_monitor(PlatformWindow& window, uint32_t min_width, uint32_t min_height,
                           const std::vector<MonitorInfo>& monitors);

}  // namespace dravlen::fw
