#include "framework/backends/gtk/platform/painting.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw::gtk {
namespace {

// Extension strings as Mesa and the proprietary drivers report them.
const std::string kLlvmpipe = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
const std::string kMesaGpu = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
const std::string kProprietaryGpu = "EGL_NV_device_cuda EGL_EXT_device_drm EGL_EXT_device_persistent_id";

TEST(Painting, CpuPaintingOnlyWhenEveryListedDeviceIsASoftwareRasteriser) {
    struct Case {
        std::vector<std::string> devices;
        bool cpu;
    };
    const std::vector<Case> cases = {
        {{kLlvmpipe}, true},
        {{kLlvmpipe, "  EGL_MESA_device_software  "}, true},
        // Mesa lists its software device beside every GPU: the GPU decides.
        {{kMesaGpu, kLlvmpipe}, false},
        {{kLlvmpipe, kProprietaryGpu}, false},
        // Nothing listed (no EGL, no device enumeration) or a device without a description: unknown,
        // so the engine keeps its default.
        {{}, false},
        {{kLlvmpipe, ""}, false},
        // Whole words only.
        {{"EGL_MESA_device_software_x"}, false},
        {{"XEGL_MESA_device_software"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(only_software_rasterisers(c.devices), c.cpu) << ::testing::PrintToString(c.devices);
    }
}

}  // namespace
}  // namespace dravlen::fw::gtk
