#pragma once
// The message that a frame's isolated bridge script posts to the shell, as text: one line of JSON,
// the envelope {"frame": "<the frame's address>", "main": <is it the top frame>, "command": "<name>"},
// then "\n" and the arguments' JSON text. Only the envelope is parsed here; the arguments go to the
// core unread, which parses them once the caller's rights are checked. Nothing here trusts the
// sender.

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw::gtk {

inline constexpr std::size_t kMaxBridgeMessage = 1024 * 1024;
inline constexpr std::size_t kMaxEnvelope = 64 * 1024;
inline constexpr std::size_t kMaxCommandName = 256;

struct BridgeMessage {
    std::string frame_url;
    bool main_frame = false;
    std::string command;
    std::string args_text;
};

Result<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace dravlen::fw::gtk
