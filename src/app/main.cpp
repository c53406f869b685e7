// Process entry on Linux: the GTK platform, the shell assembled on it, the event loop.

#include <cstdio>

#include <dravlen/build_config.hpp>

#include "framework/backends/gtk/platform/gtk_platform.hpp"
#include "src/app/assembly.hpp"
#include "src/common/icons.hpp"

int main(int argc, char** argv) {
    using namespace dravlen;
    auto platform = fw::gtk::GtkPlatform::create(
        argc, argv,
        fw::gtk::DesktopIdentity{std::string(build::kAppId), std::string(build::kProductName), shell::icons::app_icon_pngs()});
    if (!platform) {
        std::fprintf(stderr, "%s\n", shell::build_failure_message(platform.error()).c_str());
        return 101;
    }
    shell::run_and_exit(**platform);
}
