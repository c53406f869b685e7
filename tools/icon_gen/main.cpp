// icon_gen <icons directory>
// Renders the application icon and the unread dot and writes every icon file the project
// commits. Run by hand after changing the artwork; see README.md.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tools/icon_gen/app_icon.hpp"
#include "tools/icon_gen/icon_containers.hpp"
#include "tools/icon_gen/png_encode.hpp"
#include "tools/icon_gen/unread_dot.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dravlen::icon_gen;

void write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    std::printf("%8zu  %s\n", bytes.size(), path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_gen <icons directory>\n");
        return 2;
    }
    const fs::path dir = argv[1];
    try {
        // The small sizes get the exhaustive search; it is what the task bar and tray show.
        std::map<std::uint32_t, std::vector<std::uint8_t>> png;
        for (std::uint32_t size : {16u, 20u, 24u, 32u, 40u, 48u, 64u, 128u, 256u, 512u}) {
            png[size] = encode_png(render_app_icon(size), size <= 64 ? PngEffort::thorough : PngEffort::quick);
        }

        for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 256u}) {
            write(dir / ("app-" + std::to_string(size) + ".png"), png[size]);
        }
        // The notification area's sizes at 100, 125, 150, 200 and 250 % (16, 20, 24, 32, 40) each get
        // an image drawn for them: Windows scales a larger one down blurred.
        std::vector<SizedPng> ico;
        for (std::uint32_t size : {16u, 20u, 24u, 32u, 40u, 48u, 64u, 256u}) ico.push_back({size, png[size]});
        write(dir / "32x32.png", png[32]);
        write(dir / "128x128.png", png[128]);
        write(dir / "128x128@2x.png", png[256]);
        write(dir / "icon.ico", make_ico(ico));
        write(dir / "icon.icns", make_icns({{"icp4", &png[16]},
                                            {"icp5", &png[32]},
                                            {"icp6", &png[64]},
                                            {"ic07", &png[128]},
                                            {"ic08", &png[256]},
                                            {"ic09", &png[512]},
                                            {"ic11", &png[32]},
                                            {"ic12", &png[64]},
                                            {"ic13", &png[256]},
                                            {"ic14", &png[512]}}));

        write(dir / "unread-dot.png", encode_png(render_unread_dot(), PngEffort::thorough));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "icon_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
