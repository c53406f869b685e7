#pragma once
// Command name to handler. Synchronous handlers answer before dispatch returns; asynchronous ones
// get a Responder and answer whenever their work is done (usually from a worker, through the loop).

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

class App;

struct CommandContext {
    App& app;
    const Invocation& call;
    // URL patterns the caller's capabilities allow for this command (the opener's scope).
    const std::vector<std::string>& scope;
};

using SyncCommand = std::function<Result<Json>(CommandContext&)>;
using AsyncCommand = std::function<void(CommandContext&, Responder)>;

class CommandRouter {
public:
    void add_sync(std::string name, SyncCommand fn);
    void add_async(std::string name, AsyncCommand fn);
    bool knows(std::string_view name) const;
    // Runs the named command. Returns false, answering nothing, when the name is unknown.
    bool dispatch(CommandContext& ctx, const Responder& responder) const;

private:
    struct Entry {
        SyncCommand sync;
        AsyncCommand async;
    };
    std::map<std::string, Entry, std::less<>> commands_;
};

std::string unknown_command_error(std::string_view name);

}  // namespace dravlen::fw
