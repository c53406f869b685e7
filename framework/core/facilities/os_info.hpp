#pragma once
// Facts about the operating system for the hosted page: architecture, family, type, version, ...

#include "framework/core/app/facility.hpp"

namespace dravlen::fw {

class OsInfoFacility final : public Facility {
public:
    std::string_view name() const override { return "os"; }
    void register_commands(CommandRouter& router) override;
};

}  // namespace dravlen::fw
