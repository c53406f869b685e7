// asset_gen <output.cpp> <header> <function> <root directory> <file relative to root>...
// Packs the listed files as assets "/<file>" and writes the C++ source that embeds them, defining
// `function` (declared by `header`, see dravlen_fw_add_assets). The output is replaced only when
// its text changes, so an unchanged page does not recompile.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tools/gen_files/gen_files.hpp"

#include "framework/tools/asset_gen/asset_pack.hpp"

namespace {

namespace fs = std::filesystem;
using dravlen::fw::asset_gen::PackedAsset;

// "name" or "a::b::name", each part a C++ identifier.
bool qualified_name(const std::string& s) {
    std::size_t start = 0;
    while (true) {
        std::size_t end = s.find("::", start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.empty() || (part[0] >= '0' && part[0] <= '9')) return false;
        for (char c : part) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
        }
        if (end == std::string::npos) return true;
        start = end + 2;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: asset_gen <output.cpp> <header> <function> <root directory> <file>...\n");
        return 2;
    }
    const fs::path output = argv[1];
    const std::string header = argv[2];
    const std::string function = argv[3];
    if (!qualified_name(function) || header.empty() || header.find_first_of("\"\n") != std::string::npos) {
        std::fprintf(stderr, "asset_gen: bad header or function name\n");
        return 2;
    }
    const fs::path root = argv[4];

    std::vector<PackedAsset> assets;
    for (int i = 5; i < argc; ++i) {
        const std::string relative = fs::path(argv[i]).lexically_normal().generic_string();
        std::vector<unsigned char> bytes;
        if (!dravlen::fw::gen::read_bytes(root / relative, bytes)) {
            std::fprintf(stderr, "asset_gen: cannot read %s\n", (root / relative).string().c_str());
            return 1;
        }
        auto packed = dravlen::fw::asset_gen::pack_asset("/" + relative, bytes);
        if (!packed) {
            std::fprintf(stderr, "asset_gen: %s\n", packed.error().c_str());
            return 1;
        }
        assets.push_back(std::move(packed).value());
    }

    if (!dravlen::fw::gen::write_if_changed(output, dravlen::fw::asset_gen::write_source(assets, header, function))) {
        std::fprintf(stderr, "asset_gen: cannot write %s\n", output.string().c_str());
        return 1;
    }
    return 0;
}
