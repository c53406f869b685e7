#pragma once
// The page half of the command bridge, the same for every backend: `window.dravlen` for the page's
// own scripts, and the link click rule. A backend injects both into every frame together with its
// own transport half, which carries the calls to the window's sink:
// - it listens for "dravlen-bridge:call" events (detail: {id, command, args} as JSON text) and
//   answers each with a "dravlen-bridge:reply" event ({id, ok, value|error});
// - it delivers events to listening frames as "dravlen-bridge:event" ({event, payload});
// - it defines `__dravlenBridgePost(command, args)`, returning a promise, for the link rule.

#include <string>
#include <string_view>

namespace dravlen::fw::page {

// Runs in the page's world, before the page's own scripts.
std::string_view page_bridge_script();

// Runs beside the transport half, after it. The schemes it hands to the desktop come from the
// shell's one list.
std::string link_opener_script();

}  // namespace dravlen::fw::page
