#include "framework/core/window_state/window_rules.hpp"

#include <cstdint>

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

void apply_record(PlatformWindow& window, const WindowRecord& r, const std::vector<MonitorInfo>& monitors) {
    (void)window.set_decorations(r.decorated);
    if (record_on_any_monitor(r, monitors)) {
        if (r.maximized) {
            (void)window.set_position(r.prev_x, r.prev_y);
        } else {
            (void)window.set_position(r.x, r.y);
        }
    }
    // A zero dimension only comes from a record that never saw the window unmaximised; applying it
    // would shrink the window to nothing.
    if (r.width != 0 && r.height != 0) (void)window.set_size(r.width, r.height);
    if (r.maximized) (void)window.maximize();
    (void)window.set_fullscreen(r.fullscreen);
    if (r.visible) {
        (void)window.show();
        (void)window.set_focus();
    }
}

void refresh_record(WindowRecord& r, const PlatformWindow& window) {
    r.maximized = window.is_maximized();
    r.visible = window.is_visible();
    r.decorated = window.is_decorated();
    r.fullscreen = window.is_fullscreen();
    if (r.maximized || window.is_minimized()) return;
    PhysicalRect rect = window.rect();
    r.x = rect.x;
    r.y = rect.y;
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
