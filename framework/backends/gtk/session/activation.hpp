#pragma once
// The token with which the desktop lets this program bring its window forward: a later launch's
// startup id or activation token, or the one a notification server sends with a click. Compositors
// and window managers that prevent focus stealing honour a present request only with the token of
// the user's action that asked for it. Main thread only.

#include <string>

namespace dravlen::fw::gtk {

// The token of the user's latest action that should bring the window forward; replaces an older
// one not used yet.
void offer_activation_token(std::string token);
// The token offered since the last call, or an empty text.
std::string take_activation_token();

}  // namespace dravlen::fw::gtk
