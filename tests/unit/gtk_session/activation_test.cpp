#include "framework/backends/gtk/session/activation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace dravlen::fw::gtk {
namespace {

TEST(ActivationToken, OnlyWhatCanBeATokenIsKeptAndItIsUsedOnce) {
    const std::string older = "2f6c3a1e-2b4c-4f57-9a1d-0c7d1e5b9a10";
    struct Case {
        const char* what;
        std::string offered;
        bool kept;
    } cases[] = {
        {"a Wayland token", "e4643636-bdae-43d2-9e16-356e80ff3342", true},
        {"an X11 startup id with its time", "gnome-shell-4242-host-dravlen-1_TIME123456", true},
        {"the longest kept", std::string(1024, 'a'), true},
        {"too long for a Wayland request", std::string(1025, 'a'), false},
        {"empty", "", false},
        {"a space", "one two", false},
        {"a line break", "one\ntwo", false},
        {"not ASCII", "caf\xc3\xa9", false},
    };
    for (const auto& c : cases) {
        (void)take_activation_token();
        offer_activation_token(older);
        offer_activation_token(c.offered);
        EXPECT_EQ(take_activation_token(), c.kept ? c.offered : older) << c.what;
        EXPECT_EQ(take_activation_token(), "") << c.what << ": a token brings the window forward once";
    }
}

// GTK takes DESKTOP_STARTUP_ID out of the environment when it opens the display and reads it there
// itself; XDG_ACTIVATION_TOKEN it never reads, so nothing else would take it out.
TEST(ActivationToken, TheLaunchTokenIsKeptBeforeGtkStarts) {
    struct Case {
        const char* what;
        std::optional<std::string> xdg_token;
        std::optional<std::string> startup_id;
        std::string kept;
    } cases[] = {
        {"a Wayland launcher", "wl-token-1", std::nullopt, "wl-token-1"},
        {"a GLib launcher that sets only the startup id, on Wayland too", std::nullopt, "uuid-2", "uuid-2"},
        {"both: the Wayland token", "wl-token-3", "x11-id_TIME3", "wl-token-3"},
        {"an unusable Wayland token falls back to the startup id", "bad token", "x11-id_TIME4", "x11-id_TIME4"},
        {"neither", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto set = [](const char* name, const std::optional<std::string>& value) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        };
        set("XDG_ACTIVATION_TOKEN", c.xdg_token);
        set("DESKTOP_STARTUP_ID", c.startup_id);
        keep_launch_token();
        EXPECT_EQ(launch_token(), c.kept) << c.what;
        EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr) << c.what << ": no program started later inherits it";
        const char* left = std::getenv("DESKTOP_STARTUP_ID");
        EXPECT_EQ(left ? std::optional<std::string>(left) : std::nullopt, c.startup_id)
            << c.what << ": left for GTK, which takes it itself";
    }
    ::unsetenv("DESKTOP_STARTUP_ID");
}

}  // namespace
}  // namespace dravlen::fw::gtk
