#pragma once
// The shape in which the build embeds local assets. The generated source fills these tables with
// constant data; tests build small tables of their own, so the server never depends on the
// generated file.

#include <cstddef>
#include <span>
#include <string_view>

namespace dravlen::fw {

struct EmbeddedAsset {
    std::string_view path;          // absolute asset path, e.g. "/index.html"
    std::string_view content_type;  // sent as-is in the Content-Type header
    std::span<const unsigned char> brotli;  // the file, brotli-compressed
    std::size_t size = 0;           // length of the file before compression
};

struct AssetBundle {
    std::span<const EmbeddedAsset> assets;
    // CSP source expressions ('sha256-…') of the bundle's scripts, added to script-src of HTML.
    std::span<const std::string_view> script_hashes;
};

}  // namespace dravlen::fw
