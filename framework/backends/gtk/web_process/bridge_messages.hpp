#pragma once
// The messages that carry the command bridge and the user's input between a page's web process and
// its window. The bridge's scripts run in a script world of their own; the web process gives that
// world, and no other, two functions, and turns what they are given into these messages. The
// caller's identity is the web process's view of the calling frame, never the script's word, so
// the window reads plain values (GVariant) and never needs a JavaScript engine of its own.

namespace dravlen::fw::gtk {

// The script world of the bridge's scripts. The window names it for its user scripts; the web
// process makes it under the same name before any page exists, and WebKit then runs those user
// scripts in the web process's world.
inline constexpr const char* kBridgeWorld = "dravlen-bridge";

// The functions on the bridge world's global object, one pair per frame:
// - `dravlenBridgeCall(message)`: a promise of the answer's JSON text, rejected with an error text;
// - `dravlenPageInput(kind, top, url)`: reports what the user did; returns nothing.
inline constexpr const char* kBridgeCallFunction = "dravlenBridgeCall";
inline constexpr const char* kPageInputFunction = "dravlenPageInput";

// Web process to window, answered with kMessageBridgeReply:
//   (frame address, main frame, message): the frame's address, or "null" for an opaque origin.
inline constexpr const char* kMessageBridgeCall = "dravlen.bridge.call";
inline constexpr const char* kBridgeCallFormat = "(sbs)";
//   (ok, text): the answer's JSON text when ok, else the error text.
inline constexpr const char* kMessageBridgeReply = "dravlen.bridge.reply";
inline constexpr const char* kBridgeReplyFormat = "(bs)";

// Web process to window, no answer:
//   (kind, in the top page, address): "activation" or "link"; the address only for a link.
inline constexpr const char* kMessagePageInput = "dravlen.page.input";
inline constexpr const char* kPageInputFormat = "(sbs)";

}  // namespace dravlen::fw::gtk
