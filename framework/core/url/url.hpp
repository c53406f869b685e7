#pragma once
// URL parsing and serialisation after the WHATWG URL Standard (basic URL parser, no state override).
// The shell compares origins and schemes of the addresses it navigates to, so the parsed forms
// must match what the web view itself computes, byte for byte.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::url {

struct Url {
    // Components in their serialised forms.
    std::string scheme;  // lower case, without ':'
    std::string username;
    std::string password;
    std::optional<std::string> host;  // "[::1]" for IPv6; nullopt when the URL has no host
    std::optional<uint16_t> port;     // nullopt when absent or equal to the scheme's default
    std::string path;                 // opaque path text, or "/a/b" (empty for an empty path list)
    bool opaque_path = false;
    std::optional<std::string> query;     // without '?'
    std::optional<std::string> fragment;  // without '#'

    std::string href() const;
    // ASCII serialisation of the origin: "scheme://host[:port]", or "null" for an opaque origin.
    std::string origin() const;

    // The getters of the standard's URL API.
    std::string protocol() const;
    std::string host_with_port() const;
    std::string hostname() const;
    std::string port_text() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

    bool special() const;
};

// Parses `input` (UTF-8; invalid sequences count as U+FFFD) against an optional base URL.
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// 80 for http and ws, 443 for https and wss, 21 for ftp, nullopt for every other scheme.
std::optional<uint16_t> default_port(std::string_view scheme);

// UTS #46 ToASCII as the URL Standard's "domain to ASCII" uses it, followed by the check for
// code points that may not appear in a domain. `be_strict` adds the STD3 and DNS length rules.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace dravlen::fw::url
