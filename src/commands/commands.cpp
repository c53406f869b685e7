#include "src/commands/commands.hpp"

#include <dravlen/build_config.hpp>

#include "framework/core/app/app.hpp"
#include "framework/core/bridge/arguments.hpp"
#include "src/commands/badge.hpp"
#include "src/commands/reconnect.hpp"
#include "src/commands/selection.hpp"
#include "src/commands/workbench.hpp"
#include "src/common/shell_config.hpp"
#include "src/common/shell_state.hpp"

namespace dravlen::shell {
namespace {

using fw::CommandContext;
using fw::Json;
using fw::Result;

Result<std::shared_ptr<ShellState>> shell_state(fw::App& app) {
    auto state = app.state().get<ShellState>();
    if (!state) return fw::Error{"state not managed for the command: ShellState"};
    return state;
}

Result<Json> get_shell_config(CommandContext& ctx) {
    auto state = shell_state(ctx.app);
    if (!state) return fw::Error{state.error()};
    ShellConfig config;
    config.regions = region_list();
    if (auto r = selected_region(**state)) config.region = r->id;
    config.version = ctx.app.package().version;
    config.zh = is_zh(ctx.app.platform());
    return to_json(config);
}

Result<Json> choose_region(CommandContext& ctx) {
    auto region = fw::arg_string(ctx.call, "region");
    if (!region) return fw::Error{region.error()};
    auto state = shell_state(ctx.app);
    if (!state) return fw::Error{state.error()};

    bool known = false;
    for (const auto& r : region_list()) known = known || r.id == *region;
    if (!known) return fw::Error{"unknown region: " + *region};

    ShellState& s = **state;
    // Held across the write: two saves never interleave and a reader sees the choice only whole.
    std::lock_guard lock(s.prefs_lock);
    s.prefs.region = *region;
    if (auto saved = save_prefs(s.settings_path, s.prefs); !saved) return fw::Error{saved.error()};
    return Json(nullptr);
}

Result<Json> take_pending_deep_link(CommandContext& ctx) {
    auto state = shell_state(ctx.app);
    if (!state) return fw::Error{state.error()};
    ShellState& s = **state;
    std::lock_guard lock(s.pending_deep_link_lock);
    if (!s.pending_deep_link) return Json(nullptr);
    Json link = std::move(*s.pending_deep_link);
    s.pending_deep_link.reset();
    return link;
}

}  // namespace

void register_commands(fw::AppBuilder& builder) {
    builder.command("get_shell_config", get_shell_config)
        .command("choose_region", choose_region)
        .async_command("probe_workbench", probe_workbench)
        .command("open_workbench", open_workbench)
        .command("set_badge", set_badge)
        .command("take_pending_deep_link", take_pending_deep_link)
        .async_command("wait_to_reconnect", wait_to_reconnect);
}

}  // namespace dravlen::shell
