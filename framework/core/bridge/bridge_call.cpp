#include "framework/core/bridge/bridge_call.hpp"

#include "framework/core/bridge/arguments.hpp"

namespace dravlen::fw {

Result<BridgeEnvelope> read_bridge_envelope(std::string_view message) {
    if (message.size() > kMaxBridgeEnvelope + 1 + kMaxCallArguments) {
        return Error{"invalid bridge request: larger than 1 MiB"};
    }
    // The end of the envelope is looked for in its own bounds only, never across the arguments.
    std::size_t end = message.substr(0, kMaxBridgeEnvelope + 1).find('\n');
    if (end == std::string_view::npos) {
        if (message.size() > kMaxBridgeEnvelope) {
            return Error{"invalid bridge request: the envelope is larger than 64 KiB"};
        }
        end = message.size();
    }
    std::string_view envelope_text = message.substr(0, end);
    std::string_view args_text = end < message.size() ? message.substr(end + 1) : std::string_view();
    if (args_text.size() > kMaxCallArguments) return Error{"invalid bridge request: larger than 1 MiB"};

    Json envelope = Json::parse(envelope_text, nullptr, /*allow_exceptions=*/false);
    if (envelope.is_discarded()) return Error{"invalid bridge request: not JSON"};
    if (!envelope.is_object()) return Error{"invalid bridge request: not a JSON object"};
    auto command = envelope.find("command");
    if (command == envelope.end() || !command->is_string()) {
        return Error{"invalid bridge request: the command must be a string"};
    }
    BridgeEnvelope out;
    out.command = command->get<std::string>();
    if (out.command.empty() || out.command.size() > kMaxCommandName) {
        return Error{"invalid bridge request: the command name must have 1 to 256 characters"};
    }
    out.args_text = args_text;
    if (auto id = envelope.find("id"); id != envelope.end()) {
        // Exactly a JSON integer a page's number can hold: the answer must find its caller.
        if (!id->is_number_unsigned() || id->get<std::uint64_t>() > kMaxBridgeCallId) {
            return Error{"invalid bridge request: the id must be an integer from 0 to 2^53 - 1"};
        }
        out.call_id = id->get<std::uint64_t>();
    }
    return out;
}

BridgeAnswer bridge_answer(const Result<Json>& result) {
    if (!result) return Error{result.error()};
    return result->dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace dravlen::fw
