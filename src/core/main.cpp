// Process entry on Linux: the GTK platform, the shell assembled on it, the event loop.

#include <cstdio>
#include <cstdlib>

#include "framework/backends/gtk/platform/gtk_platform.hpp"
#include "src/core/assembly.hpp"

int main(int argc, char** argv) {
    using namespace dravlen;
    auto platform = fw::gtk::GtkPlatform::create(argc, argv);
    if (!platform) {
        std::fprintf(stderr, "%s\n", shell::build_failure_message(platform.error()).c_str());
        return 101;
    }
    auto app = shell::assemble(**platform);
    if (!app) {
        std::fprintf(stderr, "%s\n", shell::build_failure_message(app.error()).c_str());
        return 101;
    }
    fw::App& shell_app = **app;
    (*platform)->set_asset_source([&shell_app](std::string_view path) { return shell_app.serve_asset(path); });
    (*platform)->set_command_handler(
        [&shell_app](fw::Invocation call, fw::ReplyFn reply) { shell_app.invoke(std::move(call), std::move(reply)); });
    int code = shell_app.run();
    // The window state is saved by now. Leave without joining workers that may sit in a network
    // read (the update download): the process is done and they hold nothing worth flushing.
    std::fflush(nullptr);
    std::_Exit(code);
}
