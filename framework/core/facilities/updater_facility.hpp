#pragma once
// Holds the updater's configuration (endpoint, public key, current version) for the program's
// update task; the work itself runs on the worker pool, never on the event loop.

#include "framework/core/app/facility.hpp"
#include "framework/core/updater/config.hpp"
#include "framework/core/updater/minisign.hpp"

namespace dravlen::fw {

class UpdaterFacility final : public Facility {
public:
    explicit UpdaterFacility(updater::Config config) : config_(std::move(config)) {}
    std::string_view name() const override { return "updater"; }
    // A public key that does not parse is a defect of the build: refuse to build rather than run
    // with an updater that can never verify anything.
    Result<void> initialize(App& /*app*/) override {
        if (auto key = updater::minisign::parse_public_key(config_.pubkey_b64); !key) {
            return Error{"updater public key: " + key.error()};
        }
        return success();
    }
    const updater::Config& config() const { return config_; }

private:
    updater::Config config_;
};

}  // namespace dravlen::fw
