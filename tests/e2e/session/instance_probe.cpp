// Stands in for the program at the single-instance guard: prints "primary" or "secondary" (or
// "error: ...") on its first line; a primary then prints one JSON line per later launch it receives
// and runs until SIGTERM. SIGUSR1 makes it release the instance (it prints "released"), SIGUSR2
// take it back (it prints "reclaimed" or "not reclaimed").
//
// Usage: instance_probe <app id> [more arguments, handed over as they are]

#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <memory>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "framework/backends/gtk/session/session.hpp"

namespace {
std::unique_ptr<dravlen::fw::gtk::SingleInstance> guard;
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: instance_probe <app id> [args...]\n");
        return 2;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // Before anything is printed: a test may signal as soon as it has read the first line.
    g_unix_signal_add(SIGUSR1, [](gpointer) -> gboolean {
        if (guard) guard->release();
        std::printf("released\n");
        std::fflush(stdout);
        return G_SOURCE_CONTINUE;
    }, nullptr);
    g_unix_signal_add(SIGUSR2, [](gpointer) -> gboolean {
        std::printf("%s\n", guard && guard->reclaim() ? "reclaimed" : "not reclaimed");
        std::fflush(stdout);
        return G_SOURCE_CONTINUE;
    }, nullptr);
    g_unix_signal_add(SIGTERM, [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
    }, loop);
    auto primary = dravlen::fw::gtk::SingleInstance::acquire(argv[1], [](std::vector<std::string> args, std::string cwd) {
        nlohmann::json line{{"args", args}, {"cwd", cwd}};
        std::printf("%s\n", line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
        std::fflush(stdout);
    });
    if (!primary) {
        std::printf("error: %s\n", primary.error().c_str());
        return 2;
    }
    guard = std::move(*primary);
    std::printf("%s\n", guard ? "primary" : "secondary");
    std::fflush(stdout);
    if (!guard) return 0;
    g_main_loop_run(loop);
    // As the platform does on the way out: the claim goes before the process does.
    guard.reset();
    g_main_loop_unref(loop);
    return 0;
}
