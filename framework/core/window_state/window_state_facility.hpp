#pragma once
// Remembers each window's size, place and state between runs: restores a window right after it is
// created, follows its moves, refreshes on close requests and writes everything once at exit.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "framework/core/app/facility.hpp"
#include "framework/core/window_state/window_record.hpp"
#include "framework/core/window_state/window_rules.hpp"

namespace dravlen::fw {

struct WindowStateOptions {
    // Kept in the application's configuration folder.
    std::string file_name = ".window-state.json";
};

class WindowStateFacility final : public Facility {
public:
    explicit WindowStateFacility(WindowStateOptions options = {});

    std::string_view name() const override { return "window-state"; }
    Result<void> initialize(App& app) override;
    void on_window_created(App& app, Window& window) override;
    void on_window_event(App& app, Window& window, const WindowEvent& event) override;
    void on_exit(App& app) override;

    // Where the records are kept; nothing when the platform has no configuration folder.
    const std::optional<std::filesystem::path>& file_path() const { return path_; }
    // A copy of the record currently held for `label`.
    std::optional<WindowRecord> record(const std::string& label) const;
    // Refreshes every open window's record and writes the file. Called at exit.
    Result<void> save(App& app);

private:
    void settle_after_loop_turn(App& app, const std::string& label);
    void refresh_locked(const std::string& label, const PlatformWindow& window);

    WindowStateOptions options_;
    std::optional<std::filesystem::path> path_;

    // One lock over the records and the bookkeeping that decides what is captured.
    mutable std::mutex mutex_;
    WindowRecords records_;
    std::map<std::string, Window*, std::less<>> windows_;
    // Labels whose restore is still settling: moves are the restore's own doing until the event
    // loop has handed over everything the restore set off.
    std::set<std::string, std::less<>> restoring_;
    // Maximised / fullscreen states a restore applies once the window is first on screen; until
    // then they are what the record keeps.
    std::map<std::string, DeferredStates, std::less<>> deferred_;
    // Work posted to the event loop may outlive the facility when the loop ends first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace dravlen::fw
