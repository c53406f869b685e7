#include "framework/backends/gtk/session/activation.hpp"

#include <glib.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace dravlen::fw::gtk {
namespace {

std::string& pending() {
    static std::string token;
    return token;
}

std::optional<std::string>& launched_with() {
    static std::optional<std::string> token;
    return token;
}

// Tokens are printable ASCII (ids with a time, UUIDs). Anyone on the session bus can offer one, and
// the token goes into a Wayland request: one longer than a Wayland message can carry would cut the
// program off its display.
constexpr size_t kMaxTokenBytes = 1024;

bool usable(std::string_view token) {
    if (token.empty() || token.size() > kMaxTokenBytes) return false;
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < '\x7f'; });
}

std::string usable_or_empty(const char* text) { return text != nullptr && usable(text) ? text : std::string(); }

}  // namespace

void offer_activation_token(std::string token) {
    if (usable(token)) pending() = std::move(token);
}

std::string take_activation_token() { return std::exchange(pending(), std::string()); }

void keep_launch_token() {
    // A Wayland launcher sets XDG_ACTIVATION_TOKEN; older GLib launchers set only DESKTOP_STARTUP_ID
    // on Wayland too, to the same kind of token.
    std::string token = usable_or_empty(g_getenv("XDG_ACTIVATION_TOKEN"));
    if (token.empty()) token = usable_or_empty(g_getenv("DESKTOP_STARTUP_ID"));
    g_unsetenv("XDG_ACTIVATION_TOKEN");
    launched_with() = std::move(token);
}

const std::string& launch_token() {
    // A process that kept none before GTK started reads the environment now.
    if (!launched_with()) keep_launch_token();
    return *launched_with();
}

}  // namespace dravlen::fw::gtk
