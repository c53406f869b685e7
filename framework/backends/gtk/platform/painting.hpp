#pragma once
// How web views paint. Where the system's only OpenGL is a software rasteriser (a virtual machine,
// a remote desktop, a headless server), composited painting runs every layer through a GL driver
// emulated on the CPU: the web process then compiles shaders with LLVM and keeps tens of megabytes
// of textures, to draw what plain CPU painting draws with less work. Browsers make the same choice
// on such machines. With a real GPU present the engine keeps its own default.

#include <string>
#include <vector>

namespace dravlen::fw::gtk {

// `device_extensions` holds the EGL extension string of every graphics device the system lists.
// True only when there is at least one device and each is a software rasteriser: an empty list
// says nothing (no EGL, or a driver that does not enumerate devices), and one real GPU is enough
// for the engine's default.
bool only_software_rasterisers(const std::vector<std::string>& device_extensions);

// Whether a space-separated extension string lists `name` as a whole word.
bool lists_extension(const std::string& extensions, const std::string& name);

// The EGL extension string of each graphics device; empty when EGL or device enumeration is missing.
std::vector<std::string> egl_device_extensions();

// The engine's own switch for CPU painting, read from the environment. With the per-view policy
// alone the engine still prepares GL-backed drawing for every view it creates; with the switch it
// does not, and the workbench arrives about 60 ms sooner on such machines (measured side by side).
// The engine reads it once, here and in every web process it starts (they inherit it), so it has to
// be in the environment before GTK and the engine start.
inline constexpr const char* kCompositingOffVariable = "WEBKIT_DISABLE_COMPOSITING_MODE";
// Set beside the switch, to the switch's value, whenever the program sets it. A copy that this one
// starts, directly or through an update installer, inherits both and so tells the switch an
// earlier copy set from one the user set: only the user's is kept, and passed on to browsers.
inline constexpr const char* kCompositingOffMark = "DRAVLEN_SET_WEBKIT_DISABLE_COMPOSITING_MODE";

}  // namespace dravlen::fw::gtk
