#pragma once
// Reaching the selected region's workbench: a TCP probe of its host, then navigation of `main`.

#include "framework/core/bridge/router.hpp"

namespace dravlen::shell {

void probe_workbench(fw::CommandContext& ctx, fw::Responder responder);
fw::Result<fw::Json> open_workbench(fw::CommandContext& ctx);

}  // namespace dravlen::shell
