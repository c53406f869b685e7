#pragma once
// One page call as a backend's transport delivers it: who made it, which the backend takes from the
// engine, and the message the page half of the bridge posted, unread. The core reads the small
// envelope first, checks the caller's rights on it, and reads the arguments only for a call it
// admits, so a caller without the right costs the envelope scan however much it sends.
//
// The message: one line of JSON, the envelope {"command": "<name>"}, then "\n" and the arguments'
// JSON text (absent, empty or null: none). A transport whose channel carries no answer of its own
// (a posted message, not a call) adds the call's number, {"command": "<name>", "id": <n>}, and
// sends the answer back under it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/base/reply.hpp"
#include "framework/core/base/result.hpp"
#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {

inline constexpr std::size_t kMaxBridgeEnvelope = 64 * 1024;
inline constexpr std::size_t kMaxCommandName = 256;
// The arguments' own cap is kMaxCallArguments (1 MiB).

struct BridgeCall {
    // The calling frame's true address, from the engine; never anything the page passed.
    std::string_view frame_url;
    // The window's top frame. A backend that cannot tell says false: framed powers are fewer.
    bool main_frame = false;
    // Read while the sink runs only; the backend keeps ownership.
    std::string_view message;
};

struct BridgeEnvelope {
    std::string command;
    std::string_view args_text;  // a view into the message, not yet read
    // The caller's number for its call, when the transport needs one: an integer 0 to 2^53 - 1.
    std::optional<std::uint64_t> call_id;
};

inline constexpr std::uint64_t kMaxBridgeCallId = (std::uint64_t{1} << 53) - 1;

// Reads the envelope only; everything past it is left as text. Refuses, before any scan, a message
// too large to be admitted whatever its envelope says.
Result<BridgeEnvelope> read_bridge_envelope(std::string_view message);

// What travels back to the frame: the answer's JSON text, or the error text.
using BridgeAnswer = Result<std::string>;

// The JSON text of an answer. Invalid UTF-8 in a string is replaced, never thrown on the loop.
BridgeAnswer bridge_answer(const Result<Json>& result);

// The way back to one calling frame, as the backends see it. The core answers and releases it on
// the event-loop thread.
using BridgeReply = Reply<BridgeAnswer>;

}  // namespace dravlen::fw
