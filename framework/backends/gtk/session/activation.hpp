#pragma once
// The token with which the desktop lets this program bring its window forward: a later launch's
// startup id or activation token, or the one a notification server or a tray host sends with a
// click. Compositors and window managers that prevent focus stealing honour a present request only
// with the token of the user's action that asked for it. Main thread only.

#include <string>

namespace dravlen::fw::gtk {

// The token of the user's latest action that should bring the window forward; replaces an older
// one not used yet. A text that cannot be a token (empty, oversized, not printable ASCII) is
// dropped and leaves the older one in place.
void offer_activation_token(std::string token);
// The token offered since the last call, or an empty text.
std::string take_activation_token();

// Keeps the token the launcher started this process with. Called once, before GTK opens the
// display: GTK takes DESKTOP_STARTUP_ID out of the environment then, and never reads
// XDG_ACTIVATION_TOKEN, which this takes out itself so that no program started later inherits a
// token that was not meant for it.
void keep_launch_token();
// The token kept by keep_launch_token, or an empty text.
const std::string& launch_token();

}  // namespace dravlen::fw::gtk
