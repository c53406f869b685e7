#include "framework/backends/gtk/platform/painting.hpp"

#include <algorithm>
#include <sstream>

namespace dravlen::fw::gtk {
namespace {

// Mesa marks its CPU rasteriser (llvmpipe, softpipe) as a device with this extension.
constexpr const char* kSoftwareDevice = "EGL_MESA_device_software";

}  // namespace

bool lists_extension(const std::string& extensions, const std::string& name) {
    std::istringstream words(extensions);
    std::string word;
    while (words >> word) {
        if (word == name) return true;
    }
    return false;
}

bool only_software_rasterisers(const std::vector<std::string>& device_extensions) {
    return !device_extensions.empty() &&
           std::all_of(device_extensions.begin(), device_extensions.end(),
                       [](const std::string& extensions) { return lists_extension(extensions, kSoftwareDevice); });
}

}  // namespace dravlen::fw::gtk
