/*
 * Collects the facts about the running Windows system: the machine's architecture and the version
 * at run time, the rest as fixed values. Neither lookup can fail the whole: an unlisted processor
 * gives "unknown", and a version that cannot be read gives an empty string.
 */
#include <windows.h>

#include <string>

#include "framework/core/facilities/os_facts.hpp"

namespace dravlen::fw {
namespace {

// Asks for the native system, so a 32-bit program on 64-bit x86 Windows reports x86_64 and not
// x86.
std::string architecture() {
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: return "x86_64";
        case PROCESSOR_ARCHITECTURE_ARM64: return "aarch64";
        case PROCESSOR_ARCHITECTURE_INTEL: return "x86";
        case PROCESSOR_ARCHITECTURE_ARM: return "arm";
        default: return "unknown";
    }
}

// GetVersionEx answers what the program's manifest claims to support; the kernel's own call gives
// the real version.
std::string version() {
    using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
    // ntdll is loaded in every process, so no library reference is taken that would need
    // releasing.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) return "";
    auto get = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    if (get == nullptr) return "";
    OSVERSIONINFOW info{};
    // The size must be set before the call; it tells the function which structure it was given.
    info.dwOSVersionInfoSize = sizeof info;
    if (get(&info) != 0) return "";
    return std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
           std::to_string(info.dwBuildNumber);
}

}  // namespace

OsFacts current_os_facts() {
    OsFacts facts;
    facts.arch = architecture();
    facts.exe_extension = "exe";
    facts.family = "windows";
    facts.os_type = "windows";
    facts.platform = "windows";
    facts.version = version();
    return facts;
}

}  // namespace dravlen::fw
