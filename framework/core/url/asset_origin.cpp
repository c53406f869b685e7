#include "framework/core/url/asset_origin.hpp"

namespace dravlen::fw {

bool AssetOrigin::holds(const url::Url& address) const {
    // The parser has already dropped a port equal to the scheme's default ("http://app.invalid:80"
    // is the same origin), so any port left makes another origin.
    return !empty() && address.scheme == scheme_ && address.host && *address.host == host_ && !address.port;
}

bool AssetOrigin::holds(std::string_view address) const {
    auto parsed = url::parse(address);
    return parsed.ok() && holds(*parsed);
}

bool AssetOrigin::made_blob(const url::Url& blob) const {
    if (blob.scheme != "blob") return false;
    auto inner = url::parse(blob.pathname());
    return inner.ok() && holds(*inner);
}

}  // namespace dravlen::fw
