#include "framework/core/updater/config.hpp"

#include <cctype>

#include <dravlen/build_config.hpp>

namespace dravlen::fw::updater {

Config config_from_build() {
    Config config;
    config.endpoint = std::string(build::kUpdateEndpoint);
    config.pubkey_b64 = std::string(build::kUpdatePublicKey);
    config.current_version = std::string(build::kVersion);
    config.allow_http = build::kUpdateAllowHttp;
    config.extra_ca_file = std::string(build::kUpdateCaFile);
    config.release_name.clear();
    for (const char c : build::kProductName) {
        config.release_name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    config.user_agent = std::string(build::kProductName) + "/" + std::string(build::kVersion);
    return config;
}

std::string platform_key(const Config& config) {
    return config.os + "-" + config.arch + "-" + config.installer_kind;
}

std::string platform_fallback_key(const Config& config) { return config.os + "-" + config.arch; }

}  // namespace dravlen::fw::updater
