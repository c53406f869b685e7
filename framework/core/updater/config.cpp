#include "framework/core/updater/config.hpp"

#include <system_error>

#include "framework/core/facilities/os_facts.hpp"

namespace dravlen::fw::updater {

std::string native_os() { return current_os_facts().os_type; }

std::string installer_kind_for(std::string_view os) {
    if (os == "linux") return kLinuxInstallerKind;
    if (os == "windows") return kNsisInstallerKind;
    return "";
}

bool updates_itself(std::string_view installer_kind, const std::filesystem::path& executable) {
    if (installer_kind == kNsisInstallerKind) return true;
    if (installer_kind != kLinuxInstallerKind) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(executable.parent_path() / kPerUserInstallMarker, ec);
}

std::string platform_key(const Config& config) { return config.os + "-" + config.arch + "-" + config.installer_kind; }

std::string platform_fallback_key(const Config& config) { return config.os + "-" + config.arch; }

std::string installer_file_name(std::string_view installer_kind) {
    if (installer_kind == kNsisInstallerKind) return "installer.exe";
    return "installer." + std::string(installer_kind);
}

Result<std::vector<std::string>> update_command(std::string_view installer_kind, const std::filesystem::path& file) {
    // UTF-8 whatever the system's code page: the process start widens it back on Windows.
    const std::u8string utf8 = file.u8string();
    const std::string path(reinterpret_cast<const char*>(utf8.data()), utf8.size());
    // The script runs through the system shell, so neither an executable bit nor an exec-allowed
    // temporary file system is needed.
    if (installer_kind == kLinuxInstallerKind) return std::vector<std::string>{"/bin/sh", path, "--update"};
    // NSIS reads "/S" itself (silent); "/UPDATE" is the installer's own switch.
    if (installer_kind == kNsisInstallerKind) return std::vector<std::string>{path, "/S", "/UPDATE"};
    return make_error("installer kind \"" + std::string(installer_kind) + "\" cannot be started here");
}

}  // namespace dravlen::fw::updater
