#pragma once
// Looks up local assets by request path, decompresses them and attaches the headers they are
// served with. HTML assets get the content security policy with the recorded script hashes and a
// fresh nonce that also replaces the nonce placeholders in the document.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/assets/embedded_asset.hpp"
#include "framework/core/assets/local_asset_policy.hpp"
#include "framework/core/base/result.hpp"

namespace dravlen::fw {

struct AssetResponse {
    std::string body;  // the decompressed bytes
    // The response's type, kept here alone: what the core reads to tell a document, and what the
    // engine is sent as Content-Type.
    std::string content_type;
    // Every other header: "Content-Security-Policy" for HTML, "Link" for a preconnect hint. A
    // Content-Type among them is not sent; content_type is.
    std::map<std::string, std::string> headers;

    // The headers as a backend hands them to the engine: Content-Type first, then the others.
    std::vector<std::pair<std::string, std::string>> header_list() const;
};

// Whether a response of this content type is a document (parameters such as a charset aside).
bool is_html(std::string_view content_type);

class AssetTable {
public:
    AssetTable(AssetBundle bundle, std::string_view policy);

    // path is the request's path alone (no query or fragment). "/" and "" name "/index.html";
    // a path without its leading slash is accepted.
    Result<AssetResponse> serve(std::string_view path) const;

    // The configured policy text, before per-response additions.
    const std::string& policy() const { return policy_; }

private:
    const EmbeddedAsset* find(std::string_view path) const;
    Result<void> prepare_html(AssetResponse& response) const;

    AssetBundle bundle_;
    std::string policy_;
};

}  // namespace dravlen::fw
