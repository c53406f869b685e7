#pragma once
// The content security policy configured for the local assets. It is assembled at compile time so
// the bridge origin can never drift from the one the build configuration names.

#include <array>
#include <cstddef>
#include <string_view>

#include <dravlen/build_config.hpp>

namespace dravlen::fw {

namespace detail {

template <const std::string_view&... Parts>
struct JoinedText {
    static constexpr auto storage = [] {
        std::array<char, (Parts.size() + ... + 0) + 1> out{};
        std::size_t at = 0;
        for (std::string_view part : {Parts...}) {
            for (char c : part) out[at++] = c;
        }
        return out;
    }();
    static constexpr std::string_view value{storage.data(), storage.size() - 1};
};

inline constexpr std::string_view kPolicyHead =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self' ipc: ";
inline constexpr std::string_view kPolicyTail = " https:";

}  // namespace detail

inline constexpr std::string_view kLocalAssetPolicy =
    detail::JoinedText<detail::kPolicyHead, build::kBridgeOrigin, detail::kPolicyTail>::value;

// Placeholders in HTML assets that the server replaces with the per-response nonce.
inline constexpr std::string_view kStyleNoncePlaceholder = "__DRAVLEN_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__DRAVLEN_SCRIPT_NONCE__";

}  // namespace dravlen::fw
