#pragma once
// The message that a frame's isolated bridge script posts to the shell, as JSON text:
// {"frame": "<the frame's address>", "command": "<name>", "args": {...}}.
// Anything else is refused with a reason the page can read; nothing here trusts the sender.

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw::gtk {

inline constexpr std::size_t kMaxBridgeMessage = 1024 * 1024;
inline constexpr std::size_t kMaxCommandName = 256;

struct BridgeMessage {
    std::string frame_url;
    std::string command;
    Json args = Json::object();
};

Result<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace dravlen::fw::gtk
