#pragma once
// One running copy per user. A later launch hands its arguments to the running copy, where they go
// first to the deep-link intake and then to the program's callback; the later process ends with 0.

#include <functional>
#include <string>
#include <vector>

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class SingleInstanceFacility final : public Facility {
public:
    using Callback = std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;

    explicit SingleInstanceFacility(Callback callback) : callback_(std::move(callback)) {}
    std::string_view name() const override { return "single-instance"; }
    Result<void> initialize(App& app) override;

private:
    Callback callback_;
};

}  // namespace dravlen::fw
