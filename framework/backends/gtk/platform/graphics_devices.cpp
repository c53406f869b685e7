#include "framework/backends/gtk/platform/painting.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>

namespace dravlen::fw::gtk {
namespace {

bool client_lists(const char* name) {
    // Before EGL 1.5 this query fails where client extensions are unknown: then nothing is listed.
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return all != nullptr && lists_extension(all, name);
}

}  // namespace

std::vector<std::string> egl_device_extensions() {
    std::vector<std::string> out;
    if (!client_lists("EGL_EXT_device_enumeration") || !client_lists("EGL_EXT_device_query")) return out;
    auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (query_devices == nullptr || query_string == nullptr) return out;
    EGLint count = 0;
    if (query_devices(0, nullptr, &count) != EGL_TRUE || count <= 0) return out;
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    if (query_devices(count, devices.data(), &count) != EGL_TRUE) return out;
    devices.resize(static_cast<size_t>(std::max<EGLint>(count, 0)));
    for (EGLDeviceEXT device : devices) {
        const char* extensions = query_string(device, EGL_EXTENSIONS);
        // A device that cannot be described is not known to be a software one.
        out.emplace_back(extensions != nullptr ? extensions : "");
    }
    return out;
}

}  // namespace dravlen::fw::gtk
