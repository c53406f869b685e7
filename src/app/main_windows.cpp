// Process entry on Windows: the Win32 platform, the shell assembled on it, the message loop. A
// graphical program shows no console; the build-failure text still goes to the standard error
// stream, where a program that started it with redirected streams (a test) reads it.

#include <cstdio>

#include <dravlen/build_config.hpp>

#include "framework/backends/win32/win32_platform.hpp"
#include "src/app/assembly.hpp"

int main() {
    using namespace dravlen;
    auto platform = fw::win32::Win32Platform::create(
        fw::win32::DesktopIdentity{std::string(build::kAppId), std::string(build::kProductName)});
    if (!platform) {
        std::fprintf(stderr, "%s\n", shell::build_failure_message(platform.error()).c_str());
        return 101;
    }
    shell::run_and_exit(**platform);
}
