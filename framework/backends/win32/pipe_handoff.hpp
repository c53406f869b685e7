#pragma once
// One hand-over over a named pipe, both ends, with the framing of framework/core/base/handoff_message
// (arguments and working folder in UTF-8). Every wait is bounded: a peer that says nothing, stops
// half-way or announces more than the cap is dropped, never waited on for good.
#include <windows.h>

#include <optional>
#include <string>

#include "framework/core/base/handoff_message.hpp"
#include "framework/core/base/result.hpp"

namespace dravlen::fw::win32 {

// Running side. Reads one frame from a connected pipe opened for overlapped I/O and answers a
// well-formed one with the acknowledgement. `deadline_ms` bounds the whole exchange; `cancel`
// (optional, manual-reset) ends it early.
std::optional<Handoff> receive_handoff(HANDLE pipe, DWORD deadline_ms, HANDLE cancel = nullptr);

// Running side, after an acknowledged hand-over: waits, within `deadline_ms` or until `cancel`,
// for the peer to close its end, which it does once it has read the acknowledgement.
void await_peer_close(HANDLE pipe, DWORD deadline_ms, HANDLE cancel = nullptr);

// Later side. Sends the frame over a connected pipe opened for overlapped I/O and waits at most
// `ack_wait_ms` for the acknowledgement.
Result<void> send_handoff(HANDLE pipe, const Handoff& handoff, DWORD ack_wait_ms);

}  // namespace dravlen::fw::win32
