#pragma once
// Per-user session services of the Linux backend that need no window: the single-instance guard
// (lock file + Unix-domain socket in $XDG_RUNTIME_DIR/<app id>/), launch at login (an XDG autostart
// entry) and registration of the link scheme (a desktop entry with the scheme's MIME handler).
// The application id and the scheme are the ones checked when the application was built (see
// Platform): they go into file names and entries as they are.

#include <string>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

// Must be called on the event-loop thread after the GLib main context exists; in the primary it
// keeps listening for later launches and calls `on_second_launch` on that thread.
Result<bool> acquire_single_instance(const std::string& app_id, Platform::SecondLaunchFn on_second_launch);
// Any thread. The primary lets go of its claim (socket file removed, lock unlocked, listener
// stopped on the event loop), so that a copy started now becomes the primary itself.
void release_single_instance();
// Any thread. Takes the claim back after a release when no other copy took it meanwhile; answers
// whether this process is the primary again.
bool reclaim_single_instance();

Result<bool> autostart_enabled(const std::string& app_id);
Result<void> enable_autostart(const std::string& app_id, const std::vector<std::string>& args);
Result<void> disable_autostart(const std::string& app_id);

Result<void> register_url_scheme(const std::string& app_id, const std::string& scheme);

}  // namespace dravlen::fw::gtk
