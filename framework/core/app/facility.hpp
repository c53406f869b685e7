#pragma once
// A facility plugs into the application at build time (single instance, deep links, window state,
// ...). Registration order is the order in which they initialise and see events, so the
// single-instance guard, registered first, can end a second process before anything else happens.

#include <string_view>

#include "framework/core/base/result.hpp"
#include "framework/core/bridge/router.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

class App;
class Window;

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Runs while the application is built, before any facility initialises: refuses a
    // configuration the backends are not made to handle (they take what passes as valid). An
    // error fails the build.
    virtual Result<void> check_configuration() const { return success(); }
    // Runs while the application is built, before the event loop starts. An error fails the build.
    virtual Result<void> initialize(App& /*app*/) { return success(); }
    // Register page commands ("<facility>:<command>") with the app's router.
    virtual void register_commands(CommandRouter& /*router*/) {}
    virtual void on_window_created(App& /*app*/, Window& /*window*/) {}
    virtual void on_window_event(App& /*app*/, Window& /*window*/, const WindowEvent& /*event*/) {}
    // Last chance to persist, called once: after the event loop has ended, or earlier while the
    // loop still runs when the session ends (the process may be ended as soon as it returns).
    virtual void on_exit(App& /*app*/) {}
};

}  // namespace dravlen::fw
