#pragma once
// The web process's half of the command bridge and of the input reports (bridge_transport.cpp).

#include <webkit2/webkit-web-extension.h>

namespace dravlen::fw::gtk {

// Once, when the module is loaded: before the first page, so the bridge's world is this one.
void carry_bridge(WebKitWebExtension* extension);

}  // namespace dravlen::fw::gtk
