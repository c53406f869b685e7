#pragma once
// The page half of the command bridge, the same for every backend: `window.dravlen` for the page's
// own scripts, and the link click rule. A backend injects both into every frame together with its
// own transport half, which carries the calls and the input reports to the window's sink. What
// rides on the transport is portable too:
// - the relay listens for "dravlen-bridge:call" events (detail: {id, command, args} as JSON text)
//   and answers each with a "dravlen-bridge:reply" event ({id, ok, value|error}); it keeps the
//   frame's wait for events and delivers them as "dravlen-bridge:event" ({event, payload}); and it
//   defines `__dravlenBridgePost(command, args)`, returning a promise, for the link rule;
// - the input rule decides which of the user's events start a gesture, which are held back, and
//   when the top page sees the user go into a frame, and hands each report to the transport's
//   `report(kind)` ("gesture" or "into-frame"); it also defines `__dravlenLinks` ({anchorIn,
//   targetOf}), the link a click is on, for the link rules.

#include <string>
#include <string_view>

namespace dravlen::fw::page {

// Runs in the page's world, before the page's own scripts.
std::string_view page_bridge_script();

// The relay and the input rule, both applied to one backend's transport half: `transport` is a
// script expression, evaluated once, whose value is null (no way to the shell from this frame) or
// an object with `send(command, argsText)`, a promise of the answer's value as JSON text, and
// optionally `report(kind)`, which carries one input report and returns nothing. Runs where the
// transport may post.
std::string bridge_transport_script(std::string_view transport);

// Runs beside the relay, after it. The schemes it hands to the desktop come from the
// shell's one list.
std::string link_opener_script();

}  // namespace dravlen::fw::page
