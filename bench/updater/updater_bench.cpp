// Peak memory of an installer download with its signature check, for a small and a large installer,
// served by the loopback HTTPS server of the updater tests. Each download runs in a fresh process
// so that its peak resident set is its own.
//
//   updater_bench            prints one row per case
//   updater_bench --measure  (internal) one download in this process
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "framework/core/updater/download.hpp"
#include "tests/unit/updater/support/test_support.hpp"
#include "tests/unit/updater/support/update_server.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace dravlen;

long vm_hwm_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// argv: --measure url signature_b64 pubkey_b64 ca_file temp_root result_file
int measure(char** argv) {
    fw::updater::Config config;
    config.pubkey_b64 = argv[4];
    config.extra_ca_file = argv[5];
    config.temp_root = argv[6];
    config.release_name = "dravlen";
    fw::updater::Release release;
    release.url = argv[2];
    release.signature = argv[3];
    release.version = "1.1.0";
    release.platform_keys = {fw::updater::platform_key(config)};

    const long before = vm_hwm_kib();
    const auto start = std::chrono::steady_clock::now();
    auto verified = fw::updater::download_and_verify(config, release);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = vm_hwm_kib();

    std::ofstream out(argv[7]);
    out << peak << ' ' << before << ' ' << seconds << ' ' << (verified ? "verified" : verified.error()) << '\n';
    return verified ? 0 : 1;
}

void write_installer(const fs::path& file, std::uint64_t bytes) {
    std::ofstream out(file, std::ios::binary);
    std::mt19937_64 rng(bytes);
    std::vector<std::uint64_t> block(8192);
    for (std::uint64_t done = 0; done < bytes;) {
        for (auto& word : block) word = rng();
        const auto n = std::min<std::uint64_t>(bytes - done, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        done += n;
    }
}

struct Row {
    std::string name;
    long peak_kib = 0;
    long start_kib = 0;
    double seconds = 0;
    std::string result;
};

Row run_child(const std::string& self, const std::vector<std::string>& args, const fs::path& result_file,
              const std::string& name) {
    std::vector<std::string> argv = {self, "--measure"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(result_file.string());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    Row row{name, 0, 0, 0, "did not run"};
    if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return row;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(result_file);
    in >> row.peak_kib >> row.start_kib >> row.seconds;
    std::getline(in >> std::ws, row.result);
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        // Only the internal child mode takes arguments; anything else must not start another round.
        if (argc == 8 && std::string(argv[1]) == "--measure") return measure(argv);
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }

    test::TempDir dir;
    const auto www = dir.path() / "www";
    const auto pki = dir.path() / "pki";
    const auto downloads = dir.path() / "downloads";
    fs::create_directories(www);
    fs::create_directories(pki);
    fs::create_directories(downloads);
    test::make_test_pki(pki);
    const auto key = test::make_minisign_key(dir.path(), "bench");

    struct Case {
        std::string name;
        std::uint64_t bytes;
        bool legacy;
    };
    constexpr std::uint64_t MiB = 1024 * 1024;
    const Case cases[] = {
        {"prehashed   1 MiB", 1 * MiB, false},
        {"prehashed 200 MiB", 200 * MiB, false},
        {"legacy      1 MiB", 1 * MiB, true},
        {"legacy     32 MiB (cap)", fw::updater::kLegacySignatureMaxBytes, true},
    };

    nlohmann::json routes = nlohmann::json::object();
    std::vector<std::string> signatures;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto name = "installer-" + std::to_string(i) + ".run";
        write_installer(www / name, cases[i].bytes);
        signatures.push_back(test::minisign_sign(key, www / name, cases[i].legacy,
                                                 "dravlen 1.1.0 " + fw::updater::platform_key(fw::updater::Config{})));
        routes["/" + name] = {{"status", 200}, {"file", name}};
    }
    test::UpdateServer server(www, pki);
    server.set_routes(routes);

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<Row> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto name = "installer-" + std::to_string(i) + ".run";
        rows.push_back(run_child(self,
                                 {server.https_url("/" + name), signatures[i], key.public_b64,
                                  (pki / "ca.pem").string(), downloads.string()},
                                 dir.path() / ("result-" + std::to_string(i)), cases[i].name));
    }

    std::printf("%-24s %14s %14s %9s  %s\n", "installer", "peak RSS KiB", "at start KiB", "seconds", "result");
    for (const auto& r : rows) {
        std::printf("%-24s %14ld %14ld %9.2f  %s\n", r.name.c_str(), r.peak_kib, r.start_kib, r.seconds,
                    r.result.c_str());
    }
    const long diff = rows[1].peak_kib - rows[0].peak_kib;
    std::printf("\nprehashed 200 MiB minus 1 MiB: %ld KiB (%.2f MiB); goal: under 5 MiB\n", diff, static_cast<double>(diff) / 1024.0);
    return 0;
}
