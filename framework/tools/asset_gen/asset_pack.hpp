#pragma once
// Turns a program's local page files into the data the program embeds: compressed bytes, content type
// and, for scripts, the CSP hash; then writes them out as one C++ source.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::asset_gen {

struct PackedAsset {
    std::string path;  // "/index.html"
    std::string content_type;
    std::vector<unsigned char> brotli;
    std::size_t size = 0;
    std::optional<std::string> script_hash;  // set for scripts only
};

// The content type served for a file name, chosen by its extension; an error for names the
// server would not know how to label.
Result<std::string> content_type_for(std::string_view file_name);

// path is the asset path ("/app.js"); it may hold only letters, digits and "._-/".
Result<PackedAsset> pack_asset(std::string path, std::span<const unsigned char> bytes);

// A C++ source that includes `header` and defines `function` (a qualified name such as
// "example::local_page", returning a dravlen::fw::AssetBundle) over these assets.
std::string write_source(std::span<const PackedAsset> assets, std::string_view header, std::string_view function);

}  // namespace dravlen::fw::asset_gen
