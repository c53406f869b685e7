// Compiled only while the tray library (framework/backends/gtk/tray) is not in the tree.
#include "framework/backends/gtk/tray/gtk_tray.hpp"

namespace dravlen::fw::gtk {

Result<std::unique_ptr<PlatformTray>> create_tray(const TraySpec&, TraySink&) {
    return Error{"the tray is not part of this build"};
}

}  // namespace dravlen::fw::gtk
