#pragma once
// The content security policy of the local assets. The program names the command bridge's local
// HTTP origin; the rest of the policy is the framework's.

#include <string>
#include <string_view>

namespace dravlen::fw {

// default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:;
// connect-src 'self' ipc: <bridge origin> https:
std::string local_asset_policy(std::string_view bridge_origin);

// Placeholders in HTML assets that the server replaces with the per-response nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__DRAVLEN_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__DRAVLEN_SCRIPT_NONCE__";

}  // namespace dravlen::fw
