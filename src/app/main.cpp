// Process entry on Linux: the GTK platform, the shell assembled on it, the event loop.

#include <cstdio>
#include <cstdlib>

#include <dravlen/build_config.hpp>

#include "framework/backends/gtk/platform/gtk_platform.hpp"
#include "src/app/assembly.hpp"

int main(int argc, char** argv) {
    using namespace dravlen;
    auto platform = fw::gtk::GtkPlatform::create(
        argc, argv, fw::gtk::DesktopIdentity{std::string(build::kAppId), std::string(build::kProductName)});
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
    int code = shell_app.run();
    // The window state is saved by now. Leave without joining workers that may sit in a network
    // read (the update download): the process is done and they hold nothing worth flushing.
    std::fflush(nullptr);
    std::_Exit(code);
}
