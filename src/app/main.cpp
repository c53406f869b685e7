// Process entry on Linux: the GTK platform, the shell assembled on it, the event loop.

#include <cstdio>

#include <dravlen/build_config.hpp>

#include "framework/backends/gtk/platform/gtk_platform.hpp"
#include "src/app/assembly.hpp"
#include "src/common/icons.hpp"
#include "src/common/regions.hpp"
#include "src/tray/desktop_actions.hpp"

int main(int argc, char** argv) {
    using namespace dravlen;
    std::vector<fw::gtk::DesktopEntryAction> actions;
    for (const auto& a : shell::offered_desktop_actions(shell::region_list().size())) {
        actions.push_back(
            {std::string(a.id), std::string(a.name_en), {{"zh_CN", std::string(a.name_zh)}}, {std::string(a.option)}});
    }
    auto platform = fw::gtk::GtkPlatform::create(
        argc, argv,
        fw::gtk::DesktopIdentity{std::string(build::kAppId), std::string(build::kProductName),
                                 shell::icons::app_icon_pngs(), std::move(actions)});
    if (!platform) {
        std::fprintf(stderr, "%s\n", shell::build_failure_message(platform.error()).c_str());
        return 101;
    }
    shell::run_and_exit(**platform);
}
