#pragma once
// The message a later launch sends to the running instance: its argument list, its working
// directory and, on X11, the startup-notification id that lets the running instance take the
// foreground (empty elsewhere).
//
// Wire format (all integers unsigned 32-bit big-endian):
//   frame   = payload length, payload
//   payload = argument count, { length, bytes } per argument, length, cwd, length, startup id
// Strings are raw bytes (arguments need not be UTF-8) but never contain NUL. The running instance
// answers a well-formed message with the single byte kHandoffAck before it acts on it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravlen::fw {

struct Handoff {
    std::vector<std::string> args;
    std::string cwd;
    std::string startup_id;
    bool operator==(const Handoff&) const = default;
};

// Generous for any real command line, small enough that a hostile peer cannot make the running
// instance hold much memory.
inline constexpr uint32_t kMaxHandoffPayload = 256 * 1024;
inline constexpr size_t kHandoffHeaderSize = 4;
inline constexpr char kHandoffAck = '\x06';

// The whole frame, length prefix included; nothing when a string holds NUL or it is too large.
std::optional<std::string> encode_handoff(const Handoff& handoff);

// The payload length announced by a frame header, or nothing when it exceeds the cap.
std::optional<uint32_t> decode_handoff_length(std::string_view header);

// The message of a payload that is exactly well-formed: every length in bounds, no NUL in a
// string and no byte left over.
std::optional<Handoff> decode_handoff_payload(std::string_view payload);

}  // namespace dravlen::fw
