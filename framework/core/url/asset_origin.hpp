#pragma once
// The origin the program's own pages are served on, and the one test of whether an address is on
// it. It takes two forms: a scheme of the program's own ("dravlen-app://app.invalid"), where the
// engine lets the program serve a scheme, and plain http on a reserved host ("http://app.invalid"),
// where the engine only lets it answer requests for an origin. In the second form the scheme alone
// says nothing (every web page is http) and the host alone says nothing either
// ("https://app.invalid" or "http://app.invalid:8080" is whoever answers on the network), so an
// address is the program's only when its scheme, host and port are all the origin's.

#include <string>
#include <string_view>
#include <utility>

#include "framework/core/url/url.hpp"

namespace dravlen::fw {

class AssetOrigin {
public:
    AssetOrigin() = default;
    AssetOrigin(std::string scheme, std::string host) : scheme_(std::move(scheme)), host_(std::move(host)) {}

    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    bool empty() const { return scheme_.empty() || host_.empty(); }
    // "scheme://host": what addresses of local assets start with.
    std::string text() const { return scheme_ + "://" + host_; }

    // The address is on this origin: the same scheme and host, and no port but the scheme's
    // default. An address that does not parse, and a blob address, are not.
    bool holds(const url::Url& address) const;
    bool holds(std::string_view address) const;
    // A blob address that a page on this origin made ("blob:http://app.invalid/<id>").
    bool made_blob(const url::Url& blob) const;

private:
    std::string scheme_;
    std::string host_;
};

}  // namespace dravlen::fw
