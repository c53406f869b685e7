#pragma once
// Launch at login, started with a fixed argument list after the program path.

#include <string>
#include <vector>

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class AutostartFacility final : public Facility {
public:
    explicit AutostartFacility(std::vector<std::string> args) : args_(std::move(args)) {}
    std::string_view name() const override { return "autostart"; }

    Result<bool> is_enabled(App& app);
    Result<void> enable(App& app);
    Result<void> disable(App& app);

private:
    std::vector<std::string> args_;
};

}  // namespace dravlen::fw
