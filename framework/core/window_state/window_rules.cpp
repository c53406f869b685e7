#include "framework/core/window_state/window_rules.hpp"

#include <cstdint>

#include "framework/core/app/window_size.hpp"
#include "framework/core/window_state/window_fit.hpp"

namespace dravlen::fw {
namespace {

bool point_on(int64_t px, int64_t py, const MonitorInfo& m) {
    return px >= m.x && px < int64_t{m.x} + m.width && py >= m.y && py < int64_t{m.y} + m.height;
}

}  // namespace

bool record_on_any_monitor(const WindowRecord& r, const std::vector<MonitorInfo>& monitors) {
    const int64_t left = r.x;
    const int64_t top = r.y;
    const int64_t right = left + r.width;
    const int64_t bottom = top + r.height;
    for (const auto& m : monitors) {
        if (point_on(left, top, m) || point_on(right, top, m) || point_on(left, bottom, m) ||
            point_on(right, bottom, m)) {
            return true;
        }
    }
    return false;
}

bool shows_normal_geometry(const PlatformWindow& window) {
    return window.is_visible() && !window.is_minimized() && !window.is_maximized() && !window.is_fullscreen();
}

DeferredStates apply_record(PlatformWindow& window, const WindowRecord& r, const std::vector<MonitorInfo>& monitors,
                            uint32_t min_width, uint32_t min_height) {
    (void)window.set_decorations(r.decorated);
    // The geometry is fitted before it is set, not read back after: a window on screen reports its
    // old geometry until the window system has carried out the requests.
    PhysicalRect wanted = window.rect();
    const bool placed = record_on_any_monitor(r, monitors);
    if (placed) {
        // The latest recorded move of a maximised or fullscreen window is usually the one into
        // that state; the place before it is where the window returns to.
        const bool normal_place_is_previous = r.maximized || r.fullscreen;
        wanted.x = normal_place_is_previous ? r.prev_x : r.x;
        wanted.y = normal_place_is_previous ? r.prev_y : r.y;
    }
    // A zero dimension only comes from a record that never saw the window unmaximised; applying it
    // would shrink the window to nothing. A huge one comes from a damaged file.
    const bool sized = window_size_allowed(r.width, r.height);
    if (sized) {
        wanted.width = r.width;
        wanted.height = r.height;
    }
    // A size saved on a larger monitor, or a monitor whose panels grew, is not handed to the
    // window manager as it is: some maximise what does not fit, and the user's size is lost.
    const bool place_known = placed || window.knows_position();
    const PhysicalRect fitted = fit_for_window(window, wanted, place_known, min_width, min_height, monitors);
    if (placed || (place_known && (fitted.x != wanted.x || fitted.y != wanted.y))) {
        (void)window.set_position(fitted.x, fitted.y);
    }
    if (sized || fitted.width != wanted.width || fitted.height != wanted.height) {
        (void)window.set_size(fitted.width, fitted.height);
    }
    if (r.visible) {
        (void)window.show();
        (void)window.set_focus();
    }
    return DeferredStates{r.maximized, r.fullscreen};
}

void apply_deferred_states(PlatformWindow& window, const DeferredStates& states) {
    if (states.maximized) (void)window.maximize();
    if (states.fullscreen) (void)window.set_fullscreen(true);
}

WindowRecord capture_record(const PlatformWindow& window) {
    WindowRecord r;
    r.maximized = window.is_maximized();
    r.visible = window.is_visible();
    r.decorated = window.is_decorated();
    r.fullscreen = window.is_fullscreen();
    PhysicalRect rect = window.rect();
    if (window.knows_position()) {
        r.x = r.prev_x = rect.x;
        r.y = r.prev_y = rect.y;
    }
    r.width = rect.width;
    r.height = rect.height;
    return r;
}

void refresh_record(WindowRecord& r, const PlatformWindow& window) {
    r.maximized = window.is_maximized();
    r.visible = window.is_visible();
    r.decorated = window.is_decorated();
    r.fullscreen = window.is_fullscreen();
    if (!shows_normal_geometry(window)) return;
    PhysicalRect rect = window.rect();
    // Where the window system never tells a window's place (Wayland), the place saved where it did
    // (X11, an earlier session) is kept for the next session that can use it.
    if (window.knows_position()) {
        r.x = rect.x;
        r.y = rect.y;
    }
    if (rect.width != 0 && rect.height != 0) {
        r.width = rect.width;
        r.height = rect.height;
    }
}

void record_move(WindowRecord& r, int32_t x, int32_t y) {
    if (r.x == x && r.y == y) return;
    r.prev_x = r.x;
    r.prev_y = r.y;
    r.x = x;
    r.y = y;
}

}  // namespace dravlen::fw
