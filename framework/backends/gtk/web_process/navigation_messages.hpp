#pragma once
// The two messages between a window and its page's web process about top-level navigations the
// engine could not place in a frame when it asked. The window marks an address that may load only
// in a subframe; the web process stops a top-level request for a marked address before it is
// sent and says so. Each message carries the address as its only parameter, a string.

namespace dravlen::fw::gtk {

inline constexpr const char* kMessageSubframeOnly = "dravlen.navigation.subframe-only";
inline constexpr const char* kMessageMainFrameStopped = "dravlen.navigation.main-frame-stopped";

// What a stopped top-level request is turned into: an address no engine can load, so the load
// fails at once without touching the network and the page that was shown stays. (An emptied
// request would make WebKit commit about:blank over the page.) The window hides the failure.
inline constexpr const char* kStoppedNavigationUri = "dravlen-stopped:navigation";

// Marks a web process keeps at most: a page that starts loads without end cannot grow it.
inline constexpr unsigned kMaxMarks = 64;

}  // namespace dravlen::fw::gtk
