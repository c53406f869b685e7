#include "framework/core/bridge/router.hpp"

#include <exception>

namespace dravlen::fw {

void CommandRouter::add_sync(std::string name, SyncCommand fn) { commands_[std::move(name)] = Entry{std::move(fn), {}}; }

void CommandRouter::add_async(std::string name, AsyncCommand fn) { commands_[std::move(name)] = Entry{{}, std::move(fn)}; }

bool CommandRouter::knows(std::string_view name) const { return commands_.find(name) != commands_.end(); }

bool CommandRouter::dispatch(CommandContext& ctx, const Responder& responder) const {
    auto it = commands_.find(ctx.call.command);
    if (it == commands_.end()) return false;
    // A throwing handler must not take the event loop down with it; the page gets the text instead.
    try {
        if (it->second.sync) {
            responder.finish(it->second.sync(ctx));
        } else {
            it->second.async(ctx, responder);
        }
    } catch (const std::exception& e) {
        responder.reject(e.what());
    }
    return true;
}

std::string unknown_command_error(std::string_view name) { return "unknown command: " + std::string(name); }

}  // namespace dravlen::fw
