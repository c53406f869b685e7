#pragma once
// How a record is put back onto a window and taken from it. Kept apart from the facility so the
// rules read in one place and need no application to test.

#include <vector>

#include "framework/core/platform/platform.hpp"
#include "framework/core/window_state/window_record.hpp"

namespace dravlen::fw {

// True when a corner of the saved normal rectangle (x, y, width, height) lies on one of the
// monitors, edges counted half-open. Saved positions on a monitor that is gone are not restored,
// so the window cannot come back somewhere nobody can see it.
bool record_on_any_monitor(const WindowRecord& record, const std::vector<MonitorInfo>& monitors);

// True while the window shows the geometry it returns to: on screen and neither minimised,
// maximised nor fullscreen. A hidden window reports no place at all on some systems (0, 0), and the
// others report the geometry of a state the window leaves again.
bool shows_normal_geometry(const PlatformWindow& window);

// States that a restore applies only once the window is on screen at its normal geometry: the
// window manager learns the size to return to from the window it maps, so maximising or going
// fullscreen before that leaves it nothing to un-maximise to.
struct DeferredStates {
    bool maximized = false;
    bool fullscreen = false;
    bool any() const { return maximized || fullscreen; }
};

// Applies a non-default record: decorations, position (subject to the monitor test; the normal
// position prev_x/prev_y for a window saved maximised or fullscreen), size fitted to the work area
// of its monitor (no smaller than the minimum inner size), and show + focus when it was visible. A hidden record leaves the window's visibility as created. Failures of single
// operations are skipped; the rest still applies. Returns what must follow once the window is on
// screen (apply_deferred_states).
DeferredStates apply_record(PlatformWindow& window, const WindowRecord& record, const std::vector<MonitorInfo>& monitors,
                            uint32_t min_width = 0, uint32_t min_height = 0);
void apply_deferred_states(PlatformWindow& window, const DeferredStates& states);

// The window as it is now, geometry included: the first record of a window that has none.
WindowRecord capture_record(const PlatformWindow& window);

// Takes what can always be read (maximised, visible, decorations, fullscreen) and, only while
// shows_normal_geometry(), its non-zero size and, where the window system tells it, its position:
// the record keeps the normal geometry the window returns to.
void refresh_record(WindowRecord& record, const PlatformWindow& window);

// A recorded move keeps the previous position in prev_x/prev_y. A "move" to the position already
// recorded changes nothing: backends echo positions they were asked to set, and recording an echo
// would overwrite the remembered normal position of a maximised window with its maximised one.
void record_move(WindowRecord& record, int32_t x, int32_t y);

}  // namespace dravlen::fw
