#include "framework/core/window_state/window_fit.hpp"

#include <algorithm>

namespace dravlen::fw {
namespace {

int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Window managers take a new window whose outer rectangle reaches the work area's full extent on
// both axes as one too large for it and maximise it (xfwm4, and mutter's "too big for their work
// area" rule), after which the next exit saves "maximised" as the user's choice. Such a window
// gives up this share of each axis instead; a fitted frame that was only guessed stays clear of the
// edges too.
constexpr int64_t kMarginDivisor = 20;

bool fills(uint32_t inner, uint32_t before, uint32_t after, uint32_t area_extent) {
    return int64_t{inner} + before + after >= int64_t{area_extent};
}

// One axis: the inner extent limited by the room the frame (and the margin) leaves, then raised to
// the minimum; with a known place, the start moved so the outer extent ends inside the area, and
// never before its start.
void fit_axis(int32_t& start, uint32_t& inner, uint32_t before, uint32_t after, uint32_t minimum, int32_t area_start,
              uint32_t area_extent, bool margin, bool place_known) {
    const int64_t frame = int64_t{before} + after;
    const int64_t kept = margin ? int64_t{area_extent} / kMarginDivisor : 0;
    const int64_t room = std::max<int64_t>(0, int64_t{area_extent} - frame - kept);
    int64_t fitted = std::min<int64_t>(inner, room);
    fitted = std::max<int64_t>(fitted, minimum);
    inner = static_cast<uint32_t>(fitted);
    if (!place_known) return;
    const int64_t area_end = int64_t{area_start} + area_extent;
    int64_t s = start;
    if (s + fitted + frame > area_end) s = area_end - fitted - frame;
    if (s < area_start) s = area_start;
    start = static_cast<int32_t>(s);
}

}  // namespace

WorkArea work_area_of(const MonitorInfo& m) {
    if (m.work_width == 0 || m.work_height == 0) return WorkArea{m.x, m.y, m.width, m.height};
    return WorkArea{m.work_x, m.work_y, m.work_width, m.work_height};
}

const MonitorInfo* monitor_for(const PhysicalRect& w, const FrameInsets& frame, bool place_known,
                               const std::vector<MonitorInfo>& monitors) {
    if (monitors.empty()) return nullptr;
    if (place_known) {
        const int64_t left = w.x, top = w.y;
        const int64_t right = left + frame.left + w.width + frame.right;
        const int64_t bottom = top + frame.top + w.height + frame.bottom;
        const int64_t cx = (left + right) / 2, cy = (top + bottom) / 2;
        const MonitorInfo* best = nullptr;
        int64_t best_area = 0;
        for (const auto& m : monitors) {
            const int64_t mx = m.x, my = m.y, mr = mx + m.width, mb = my + m.height;
            if (cx >= mx && cx < mr && cy >= my && cy < mb) return &m;
            const int64_t area = overlap(left, right, mx, mr) * overlap(top, bottom, my, mb);
            if (area > best_area) {
                best_area = area;
                best = &m;
            }
        }
        if (best != nullptr) return best;
    }
    for (const auto& m : monitors) {
        if (m.primary) return &m;
    }
    return &monitors.front();
}

PhysicalRect fit_to_work_area(const PhysicalRect& window, const FrameInsets& frame, uint32_t min_width,
                              uint32_t min_height, const WorkArea& area, bool place_known) {
    PhysicalRect out = window;
    const bool margin = fills(window.width, frame.left, frame.right, area.width) &&
                        fills(window.height, frame.top, frame.bottom, area.height);
    fit_axis(out.x, out.width, frame.left, frame.right, min_width, area.x, area.width, margin, place_known);
    fit_axis(out.y, out.height, frame.top, frame.bottom, min_height, area.y, area.height, margin, place_known);
    return out;
}

PhysicalRect fit_for_window(const PlatformWindow& window, const PhysicalRect& wanted, bool place_known,
                            uint32_t min_width, uint32_t min_height, const std::vector<MonitorInfo>& monitors) {
    const FrameInsets frame = window.frame_insets();
    const MonitorInfo* monitor = monitor_for(wanted, frame, place_known, monitors);
    if (monitor == nullptr) return wanted;
    return fit_to_work_area(wanted, frame, min_width, min_height, work_area_of(*monitor), place_known);
}

void fit_window_to_monitor(PlatformWindow& window, uint32_t min_width, uint32_t min_height,
                           const std::vector<MonitorInfo>& monitors) {
    if (window.is_maximized() || window.is_fullscreen() || window.is_minimized()) return;
    const PhysicalRect now = window.rect();
    if (now.width == 0 || now.height == 0) return;
    const bool place_known = window.knows_position();
    const PhysicalRect fitted = fit_for_window(window, now, place_known, min_width, min_height, monitors);
    if (place_known && (fitted.x != now.x || fitted.y != now.y)) (void)window.set_position(fitted.x, fitted.y);
    if (fitted.width != now.width || fitted.height != now.height) (void)window.set_size(fitted.width, fitted.height);
}

}  // namespace dravlen::fw
