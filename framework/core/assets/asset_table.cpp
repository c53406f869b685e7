#include "framework/core/assets/asset_table.hpp"

#include "framework/core/assets/brotli_decode.hpp"
#include "framework/core/assets/content_security_policy.hpp"
#include "framework/core/assets/csp_hash.hpp"
#include "framework/core/base/text.hpp"

namespace dravlen::fw {

std::vector<std::pair<std::string, std::string>> AssetResponse::header_list() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!content_type.empty()) out.emplace_back("Content-Type", content_type);
    for (const auto& [name, value] : headers) {
        if (ascii_lower(name) != "content-type") out.emplace_back(name, value);
    }
    return out;
}

bool is_html(std::string_view content_type) {
    return content_type.substr(0, content_type.find(';')) == "text/html";
}

namespace {

constexpr std::string_view kIndexPath = "/index.html";

// Replaces every occurrence; returns whether there was one.
bool replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
    bool found = false;
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
        found = true;
    }
    return found;
}

}  // namespace

std::string local_asset_policy(std::string_view bridge_origin) {
    return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "connect-src 'self' ipc: " +
           std::string(bridge_origin) + " https:";
}

AssetTable::AssetTable(AssetBundle bundle, std::string_view policy) : bundle_(bundle), policy_(policy) {}

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
    std::string wanted;
    if (path.empty() || path == "/") {
        wanted = kIndexPath;
    } else if (path.front() != '/') {
        wanted = "/" + std::string(path);
    } else {
        wanted = path;
    }
    for (const auto& asset : bundle_.assets) {
        if (asset.path == wanted) return &asset;
    }
    return nullptr;
}

Result<AssetResponse> AssetTable::serve(std::string_view path) const {
    const EmbeddedAsset* asset = find(path);
    if (asset == nullptr) return make_error("no local asset at " + std::string(path));

    auto body = brotli_decode(asset->brotli, asset->size);
    if (!body) return make_error(std::string(asset->path) + ": " + body.error());

    AssetResponse response{std::move(body).value(), std::string(asset->content_type), {}};
    if (is_html(response.content_type)) {
        if (auto prepared = prepare_html(response); !prepared) return Error{prepared.error()};
    }
    return response;
}

Result<void> AssetTable::prepare_html(AssetResponse& response) const {
    ContentSecurityPolicy csp = ContentSecurityPolicy::parse(policy_);
    for (std::string_view hash : bundle_.script_hashes) csp.add_source("script-src", hash);

    auto style_nonce = random_csp_nonce();
    if (!style_nonce) return Error{style_nonce.error()};
    replace_all(response.body, kStyleNoncePlaceholder, *style_nonce);
    csp.add_source("style-src", "'nonce-" + *style_nonce + "'");

    // Only a document that asks for a script nonce gets one: an unused nonce would merely
    // advertise a value nobody needs.
    if (response.body.find(kScriptNoncePlaceholder) != std::string::npos) {
        auto script_nonce = random_csp_nonce();
        if (!script_nonce) return Error{script_nonce.error()};
        replace_all(response.body, kScriptNoncePlaceholder, *script_nonce);
        csp.add_source("script-src", "'nonce-" + *script_nonce + "'");
    }

    response.headers.emplace("Content-Security-Policy", csp.text());
    return success();
}

}  // namespace dravlen::fw
