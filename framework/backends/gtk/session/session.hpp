#pragma once
// Per-user session services of the Linux backend that need no window: the single-instance guard
// (lock file + Unix-domain socket in $XDG_RUNTIME_DIR/<app id>/), launch at login (an XDG autostart
// entry) and registration of the link scheme (a desktop entry with the scheme's MIME handler).
// The application id and the scheme are the ones checked when the application was built (see
// Platform): they go into file names and entries as they are.

#include <memory>
#include <string>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

// One copy per user and application id.
class SingleInstance {
public:
    // On the event-loop thread, once the GLib main context exists. Primary: a guard that listens
    // for later launches and calls `on_second_launch` on that thread for each. Later copy:
    // nullptr, after this process's command line was handed over (or nobody could be reached:
    // the later copy ends either way).
    static Result<std::unique_ptr<SingleInstance>> acquire(const std::string& app_id,
                                                           Platform::SecondLaunchFn on_second_launch);
    // On the event-loop thread: stops listening, drops the hand-overs in progress and gives the
    // claim up, so that the next copy becomes primary.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Any thread. Lets go of the claim (socket file removed, lock unlocked, listener stopped on
    // the event loop), so that a copy started now becomes the primary itself.
    void release();
    // Any thread. Takes the claim back after a release when no other copy took it meanwhile;
    // answers whether this process is the primary again.
    bool reclaim();

    struct Listener;

private:
    explicit SingleInstance(std::shared_ptr<Listener> listener);
    std::shared_ptr<Listener> listener_;
};

Result<bool> autostart_enabled(const std::string& app_id);
Result<void> enable_autostart(const std::string& app_id, const std::vector<std::string>& args);
Result<void> disable_autostart(const std::string& app_id);

struct DesktopEntryAction;
// The entry it writes offers `actions` on the program's icon.
Result<void> register_url_scheme(const std::string& app_id, const std::string& scheme,
                                 const std::vector<DesktopEntryAction>& actions = {});

}  // namespace dravlen::fw::gtk
