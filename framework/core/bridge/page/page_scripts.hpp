#pragma once
// The page half of the command bridge, the same for every backend: `window.dravlen` for the page's
// own scripts, and the link click rule. A backend injects both into every frame together with its
// own transport half, which carries the calls to the window's sink. The relay beside the
// transport is portable too:
// - it listens for "dravlen-bridge:call" events (detail: {id, command, args} as JSON text) and
//   answers each with a "dravlen-bridge:reply" event ({id, ok, value|error});
// - it keeps the frame's wait for events and delivers them as "dravlen-bridge:event"
//   ({event, payload});
// - it defines `__dravlenBridgePost(command, args)`, returning a promise, for the link rule.

#include <string>
#include <string_view>

namespace dravlen::fw::page {

// Runs in the page's world, before the page's own scripts.
std::string_view page_bridge_script();

// The relay applied to a backend's transport half: `transport` is a script expression whose value
// is null (no way to the shell from this frame) or an object whose `send(command, argsText)`
// returns a promise of the answer's value as JSON text. Runs where the transport may post.
std::string bridge_relay_script(std::string_view transport);

// Runs beside the relay, after it. The schemes it hands to the desktop come from the
// shell's one list.
std::string link_opener_script();

}  // namespace dravlen::fw::page
