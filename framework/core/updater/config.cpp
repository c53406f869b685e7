#include "framework/core/updater/config.hpp"

namespace dravlen::fw::updater {

std::string platform_key(const Config& config) {
    return config.os + "-" + config.arch + "-" + config.installer_kind;
}

std::string platform_fallback_key(const Config& config) { return config.os + "-" + config.arch; }

}  // namespace dravlen::fw::updater
