#pragma once
// Holds the updater's configuration (endpoint, public key, current version) for the program's
// update task; the work itself runs on the worker pool, never on the event loop.

#include "framework/core/app/facility.hpp"
#include "framework/core/updater/config.hpp"

namespace dravlen::fw {

class UpdaterFacility final : public Facility {
public:
    explicit UpdaterFacility(updater::Config config) : config_(std::move(config)) {}
    std::string_view name() const override { return "updater"; }
    const updater::Config& config() const { return config_; }

private:
    updater::Config config_;
};

}  // namespace dravlen::fw
