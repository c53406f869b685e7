// Compiled only while the session library (framework/backends/gtk/session) is not in the tree.
#include "framework/backends/gtk/session/session.hpp"

namespace dravlen::fw::gtk {
namespace {
Error missing() { return Error{"the session services are not part of this build"}; }
}  // namespace

Result<bool> acquire_single_instance(const std::string&, Platform::SecondLaunchFn) { return missing(); }
Result<bool> autostart_enabled(const std::string&) { return missing(); }
Result<void> enable_autostart(const std::string&, const std::vector<std::string>&) { return missing(); }
Result<void> disable_autostart(const std::string&) { return missing(); }
Result<void> register_url_scheme(const std::string&, const std::string&) { return missing(); }

}  // namespace dravlen::fw::gtk
