#pragma once
// The web process's half of the navigation rule (navigation_guard.cpp).

#include <webkit2/webkit-web-extension.h>

namespace dravlen::fw::gtk {

// Once, when the module is loaded: every page of the process gets its guard.
void guard_navigations(WebKitWebExtension* extension);

}  // namespace dravlen::fw::gtk
