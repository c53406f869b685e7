/*
 * Splits the text at its first newline, checks the envelope field by field and passes the
 * arguments on as raw text. The first check that fails returns its Error, so a caller never
 * receives a half-filled message.
 */
#include "framework/backends/gtk/platform/bridge_message.hpp"

namespace dravlen::fw::gtk {

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    std::size_t end = text.find('\n');
    std::string_view envelope_text = text.substr(0, end);
    if (envelope_text.size() > kMaxEnvelope) return Error{"invalid bridge request: the envelope is larger than 64 KiB"};
    // Without a newline the whole text is the envelope and the arguments are empty. The npos test
    // matters: npos + 1 wraps to 0, which would hand the envelope over as arguments.
    std::string_view args_text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (args_text.size() > kMaxBridgeMessage) return Error{"invalid bridge request: larger than 1 MiB"};

    Json envelope = Json::parse(envelope_text, nullptr, /*allow_exceptions=*/false);
    if (envelope.is_discarded()) return Error{"invalid bridge request: not JSON"};
    if (!envelope.is_object()) return Error{"invalid bridge request: not a JSON object"};

    BridgeMessage out;
    auto frame = envelope.find("frame");
    if (frame == envelope.end() || !frame->is_string()) return Error{"invalid bridge request: no frame address"};
    out.frame_url = frame->get<std::string>();

    // Anything but a plain true counts as a framed caller.
    auto main = envelope.find("main");
    out.main_frame = main != envelope.end() && main->is_boolean() && main->get<bool>();

    auto command = envelope.find("command");
    if (command == envelope.end() || !command->is_string()) {
        return Error{"invalid bridge request: the command must be a string"};
    }
    out.command = command->get<std::string>();
    if (out.command.empty() || out.command.size() > kMaxCommandName) {
        return Error{"invalid bridge request: the command name must have 1 to 256 characters"};
    }
    // The views point into the caller's buffer, so the arguments are copied for the result to
    // outlive it.
    out.args_text = std::string(args_text);
    return out;
}

}  // namespace dravlen::fw::gtk
