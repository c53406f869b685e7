#include "framework/backends/gtk/platform/dbus_path.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw::gtk {
namespace {

// A path the bus accepts: "/" alone or "/"-separated elements of [A-Za-z0-9_], none empty.
bool valid_object_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    bool previous_slash = false;
    for (char c : path) {
        if (c == '/') {
            if (previous_slash) return false;
            previous_slash = true;
            continue;
        }
        previous_slash = false;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

TEST(DbusPath, FollowsTheAppIdAndIsAlwaysAPathTheBusAccepts) {
    struct Case {
        const char* app_id;
        const char* path;
    };
    const Case cases[] = {
        {"com.dravlen.desktop", "/com/dravlen/desktop/launcher"},
        {"org.example.App", "/org/example/App/launcher"},
        {"org.example.my-app", "/org/example/my_app/launcher"},
        {"single", "/single/launcher"},
        // Dots at either end or doubled leave no empty element behind.
        {".a..b.", "/a/b/launcher"},
        {"...", "/launcher"},
        {"", "/launcher"},
        // Bytes of other scripts and spaces are not path characters.
        {"org.ex ample.\xC3\xA9t\xC3\xA9", "/org/ex_ample/__t__/launcher"},
        {"a/b.c", "/a_b/c/launcher"},
    };
    for (const auto& c : cases) {
        const std::string path = dbus_object_path(c.app_id, "launcher");
        EXPECT_EQ(path, c.path) << c.app_id;
        EXPECT_TRUE(valid_object_path(path)) << path;
    }
}

}  // namespace
}  // namespace dravlen::fw::gtk
