// asset_gen <output.cpp> <root directory> <file relative to root>...
// Packs the listed files as assets "/<file>" and writes the C++ source that embeds them. The
// output is replaced only when its text changes, so an unchanged page does not recompile.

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: asset_gen <output.cpp> <root directory> <file>...\n");
        return 2;
    }
    const fs::path output = argv[1];
    const fs::path root = argv[2];

    std::vector<PackedAsset> assets;
    for (int i = 3; i < argc; ++i) {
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

    if (!dravlen::fw::gen::write_if_changed(output, dravlen::fw::asset_gen::write_source(assets))) {
        std::fprintf(stderr, "asset_gen: cannot write %s\n", output.string().c_str());
        return 1;
    }
    return 0;
}
