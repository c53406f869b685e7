#pragma once
// Desktop notifications for the hosted page. The desktop shows them without a per-site prompt, so
// permission is always granted to the pages that hold the capability.

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class NotificationFacility final : public Facility {
public:
    std::string_view name() const override { return "notification"; }
    void register_commands(CommandRouter& router) override;
};

}  // namespace dravlen::fw
