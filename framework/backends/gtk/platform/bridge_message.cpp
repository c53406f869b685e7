#include "framework/backends/gtk/platform/bridge_message.hpp"

namespace dravlen::fw::gtk {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    if (text.size() > kMaxBridgeMessage) return Error{"invalid bridge request: larger than 1 MiB"};
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return Error{"invalid bridge request: not JSON"};
    if (!parsed.is_object()) return Error{"invalid bridge request: not a JSON object"};

    BridgeMessage out;
    auto frame = parsed.find("frame");
    if (frame == parsed.end() || !frame->is_string()) return Error{"invalid bridge request: no frame address"};
    out.frame_url = frame->get<std::string>();

    auto command = parsed.find("command");
    if (command == parsed.end() || !command->is_string()) {
        return Error{"invalid bridge request: the command must be a string"};
    }
    out.command = command->get<std::string>();
    if (out.command.empty() || out.command.size() > kMaxCommandName) {
        return Error{"invalid bridge request: the command name must have 1 to 256 characters"};
    }

    auto args = parsed.find("args");
    if (args != parsed.end() && !args->is_null()) {
        if (!args->is_object()) return Error{"invalid arguments for command " + out.command + ": expected a JSON object"};
        out.args = std::move(*args);
    }
    return out;
}

}  // namespace dravlen::fw::gtk
