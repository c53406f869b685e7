#pragma once
// The process's session-bus connection. Held for the life of the process: messages sent without
// waiting for an answer (a notification, a badge signal) would be lost if the last reference to
// the connection went away before the bus had them.

#include <gio/gio.h>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::gtk {

// Borrowed; connects on first use (event-loop thread).
Result<GDBusConnection*> session_bus();

// Flushes what was queued for the shared session connection (connecting only if none was made).
void flush_session_bus();

}  // namespace dravlen::fw::gtk
