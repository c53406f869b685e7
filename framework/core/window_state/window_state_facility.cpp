#include "framework/core/window_state/window_state_facility.hpp"

#include <cmath>

#include "framework/core/app/app.hpp"
#include "framework/core/app/window_size.hpp"
#include "framework/core/base/atomic_file.hpp"
#include "framework/core/window_state/window_fit.hpp"
#include "framework/core/window_state/window_rules.hpp"

namespace dravlen::fw {
namespace {

// Far above any real file (a record is some 200 bytes); a larger file is not ours to parse.
constexpr size_t kMaxStateFileBytes = 1 << 20;

struct MinimumSize {
    uint32_t width = 0, height = 0;
};

// The window's minimum inner size in physical pixels at its current scale.
MinimumSize minimum_of(const Window& window) {
    const double scale = window.platform().scale_factor();
    auto physical = [scale](double logical) {
        const double v = logical * scale;
        return v > 0 && v < kMaxWindowExtent ? static_cast<uint32_t>(std::lround(v)) : 0u;
    };
    return {physical(window.attrs().min_width), physical(window.attrs().min_height)};
}

void fit(App& app, Window& window) {
    const MinimumSize min = minimum_of(window);
    fit_window_to_monitor(window.platform(), min.width, min.height, app.platform().monitors());
}

}  // namespace

WindowStateFacility::WindowStateFacility(WindowStateOptions options) : options_(std::move(options)) {}

Result<void> WindowStateFacility::initialize(App& app) {
    auto dir = app.platform().config_dir(app.package().identifier);
    if (!dir) return success();  // no folder: windows start afresh and nothing is saved
    path_ = *dir / options_.file_name;
    // An unreadable or damaged file means no records; it stays untouched until the save at exit.
    auto text = read_file(*path_, kMaxStateFileBytes);
    std::lock_guard lock(mutex_);
    records_ = text.ok() ? parse_window_records(*text) : WindowRecords{};
    return success();
}

std::optional<WindowRecord> WindowStateFacility::record(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = records_.find(label);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

void WindowStateFacility::on_window_created(App& app, Window& window) {
    const std::string label = window.label();
    PlatformWindow& pw = window.platform();
    std::optional<WindowRecord> saved;
    {
        std::lock_guard lock(mutex_);
        windows_[label] = &window;
        auto it = records_.find(label);
        if (it != records_.end() && !it->second.is_default()) saved = it->second;
        if (saved) restoring_.insert(label);
        if (saved && (saved->maximized || saved->fullscreen)) {
            deferred_[label] = DeferredStates{saved->maximized, saved->fullscreen};
        }
    }

    if (!saved) {
        // The size a program asks for is one laptop screens may not have room for.
        fit(app, window);
        WindowRecord fresh = capture_record(pw);
        {
            std::lock_guard lock(mutex_);
            records_[label] = fresh;
        }
        (void)pw.show();
        (void)pw.set_focus();
        return;
    }

    // Window operations run without the lock: a backend may report events synchronously.
    const MinimumSize min = minimum_of(window);
    apply_record(pw, *saved, app.platform().monitors(), min.width, min.height);
    bool waits_for_screen = false;
    {
        std::lock_guard lock(mutex_);
        waits_for_screen = deferred_.count(label) != 0;
    }
    // A restore that still has states to apply settles once they are applied.
    if (!waits_for_screen) settle_after_loop_turn(app, label);
}

void WindowStateFacility::settle_after_loop_turn(App& app, const std::string& label) {
    app.post_to_main([this, label, alive = std::weak_ptr<int>(alive_)] {
        if (alive.expired()) return;
        std::lock_guard lock(mutex_);
        restoring_.erase(label);
    });
}

void WindowStateFacility::refresh_locked(const std::string& label, const PlatformWindow& window) {
    WindowRecord& record = records_[label];
    refresh_record(record, window);
    // A window restored hidden and never shown has not been maximised yet; it still is to the user.
    if (auto it = deferred_.find(label); it != deferred_.end()) {
        record.maximized = it->second.maximized;
        record.fullscreen = it->second.fullscreen;
    }
}

void WindowStateFacility::on_window_event(App& app, Window& window, const WindowEvent& event) {
    const std::string& label = window.label();
    switch (event.kind) {
        case WindowEventKind::Moved: {
            // Minimising parks the window somewhere meaningless (off-screen on some systems), and
            // a hidden window has no place on screen at all.
            if (window.platform().is_minimized() || !window.platform().is_visible()) return;
            // A place the window system does not tell (Wayland reports the shadow's offset) is none.
            if (!window.platform().knows_position()) return;
            std::lock_guard lock(mutex_);
            if (restoring_.count(label) != 0) return;
            record_move(records_[label], event.x, event.y);
            return;
        }
        case WindowEventKind::Resized: {
            // The size to return to is the one last seen in the normal state; a resize into
            // maximised or fullscreen is not it.
            if (!shows_normal_geometry(window.platform()) || event.width == 0 || event.height == 0) return;
            std::lock_guard lock(mutex_);
            if (restoring_.count(label) != 0) return;
            WindowRecord& record = records_[label];
            record.width = event.width;
            record.height = event.height;
            return;
        }
        case WindowEventKind::Framed:
            // The size was fitted with a frame that was not known yet.
            fit(app, window);
            return;
        case WindowEventKind::Shown: {
            std::optional<DeferredStates> states;
            {
                std::lock_guard lock(mutex_);
                auto it = deferred_.find(label);
                if (it == deferred_.end()) return;
                states = it->second;
                deferred_.erase(it);
            }
            apply_deferred_states(window.platform(), *states);
            settle_after_loop_turn(app, label);
            return;
        }
        case WindowEventKind::CloseRequested: {
            std::lock_guard lock(mutex_);
            refresh_locked(label, window.platform());
            return;
        }
        case WindowEventKind::Destroyed: {
            std::lock_guard lock(mutex_);
            windows_.erase(label);
            deferred_.erase(label);
            return;
        }
        default:
            return;
    }
}

Result<void> WindowStateFacility::save(App& /*app*/) {
    std::string text;
    {
        std::lock_guard lock(mutex_);
        for (auto& [label, window] : windows_) refresh_locked(label, window->platform());
        text = serialize_window_records(records_);
    }
    if (!path_) return success();
    std::error_code ignored;
    std::filesystem::create_directories(path_->parent_path(), ignored);
    return write_file_atomically(*path_, text);
}

void WindowStateFacility::on_exit(App& app) {
    // A failed write at exit has nobody to tell; the previous file stays as it was.
    (void)save(app);
}

}  // namespace dravlen::fw
