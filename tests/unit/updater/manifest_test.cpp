// The manifest rules: platform entry choice, version order (no downgrade, no reinstall) and shape.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/updater/config.hpp"
#include "framework/core/updater/manifest.hpp"

namespace {

using namespace dravlen::fw;
using updater::evaluate_manifest;
using updater::PlatformKeys;

const PlatformKeys kKeys{"linux-x86_64-run", "linux-x86_64"};

struct Case {
    const char* name;
    const char* body;
    const char* expect;  // url of the chosen entry, "" for no update, or "error:<part of the message>"
};

const Case kCases[] = {
    {"preferred key", R"({"version":"1.1.0","platforms":{"linux-x86_64-run":{"url":"https://h/a","signature":"s"}}})",
     "https://h/a"},
    {"fallback key", R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://h/b","signature":"s"}}})",
     "https://h/b"},
    {"preferred wins over fallback",
     R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://h/b","signature":"s"},
                                         "linux-x86_64-run":{"url":"https://h/a","signature":"s"}}})",
     "https://h/a"},
    {"top-level entry",
     R"({"version":"2.0.0","url":"https://h/c","signature":"s","notes":"n","pub_date":"2024-01-01T00:00:00Z"})",
     "https://h/c"},
    {"platforms take precedence over top level",
     R"({"version":"1.1.0","url":"https://h/top","signature":"s","platforms":{"linux-x86_64":{"url":"https://h/b","signature":"s"}}})",
     "https://h/b"},
    {"pre-release of a newer version", R"({"version":"1.0.1-rc.1","url":"https://h/c","signature":"s"})",
     "https://h/c"},

    {"equal version", R"({"version":"1.0.0","url":"https://h/c","signature":"s"})", ""},
    {"equal up to build metadata", R"({"version":"1.0.0+other","url":"https://h/c","signature":"s"})", ""},
    {"older version", R"({"version":"0.9.9","url":"https://h/c","signature":"s"})", ""},
    {"pre-release of the current version", R"({"version":"1.0.0-rc.9","url":"https://h/c","signature":"s"})", ""},

    {"other platforms only",
     R"({"version":"1.1.0","platforms":{"windows-x86_64-nsis":{"url":"https://h/w","signature":"s"},
                                         "linux-aarch64":{"url":"https://h/x","signature":"s"}}})",
     "error:no entry for \"linux-x86_64-run\" or \"linux-x86_64\""},
    {"platform entry without signature", R"({"version":"1.1.0","platforms":{"linux-x86_64":{"url":"https://h/b"}}})",
     "error:lacks the text member \"signature\""},
    {"platform entry not an object", R"({"version":"1.1.0","platforms":{"linux-x86_64":"https://h/b"}})",
     "error:is not an object"},
    {"platforms not an object", R"({"version":"1.1.0","platforms":[]})", "error:is not an object"},
    {"top level without signature", R"({"version":"1.1.0","url":"https://h/c"})",
     "error:lacks the text member \"signature\""},
    {"top level with empty url", R"({"version":"1.1.0","url":"","signature":"s"})",
     "error:lacks the text member \"url\""},
    {"url not text", R"({"version":"1.1.0","url":7,"signature":"s"})", "error:lacks the text member \"url\""},
    {"no version", R"({"url":"https://h/c","signature":"s"})", "error:lacks the text member \"version\""},
    {"version not text", R"({"version":110,"url":"https://h/c","signature":"s"})",
     "error:lacks the text member \"version\""},
    {"version not semantic", R"({"version":"1.1","url":"https://h/c","signature":"s"})",
     "error:invalid semantic version"},
    {"version with prefix", R"({"version":"v1.1.0","url":"https://h/c","signature":"s"})",
     "error:invalid semantic version"},
    {"notes not text", R"({"version":"1.1.0","url":"https://h/c","signature":"s","notes":{}})",
     "error:\"notes\" is not text"},
    {"not json", "<html>oops</html>", "error:not JSON"},
    {"empty body", "", "error:not JSON"},
    {"truncated json", R"({"version":"1.1.0","url":"https://h/c")", "error:not JSON"},
    {"array", R"([{"version":"1.1.0"}])", "error:not a JSON object"},
};

TEST(UpdaterManifest, Rules) {
    const auto current = semver::Version::parse("1.0.0").value();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto result = evaluate_manifest(c.body, current, kKeys);
        const std::string expect = c.expect;
        if (expect.rfind("error:", 0) == 0) {
            ASSERT_FALSE(result.ok());
            EXPECT_NE(result.error().find(expect.substr(6)), std::string::npos) << result.error();
        } else if (expect.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_FALSE(result->has_value());
        } else {
            ASSERT_TRUE(result.ok()) << result.error();
            ASSERT_TRUE(result->has_value());
            EXPECT_EQ((*result)->url, expect);
        }
    }
}

TEST(UpdaterManifest, KeepsTheReleaseDetails) {
    const auto current = semver::Version::parse("1.0.0").value();
    const auto result = evaluate_manifest(
        R"({"version":"1.2.0","notes":"fixes","pub_date":"2024-05-01T10:00:00Z",
            "platforms":{"linux-x86_64-run":{"url":"https://h/a","signature":"c2ln"}}})",
        current, kKeys);
    ASSERT_TRUE(result.ok() && result->has_value());
    EXPECT_EQ((*result)->version, "1.2.0");
    EXPECT_EQ((*result)->signature, "c2ln");
    EXPECT_EQ((*result)->notes, "fixes");
    EXPECT_EQ((*result)->pub_date, "2024-05-01T10:00:00Z");
    EXPECT_EQ((*result)->platform_keys, std::vector<std::string>{"linux-x86_64-run"});

    // One entry for every platform: a signature may name either of this program's keys.
    const auto top = evaluate_manifest(R"({"version":"1.2.0","url":"https://h/a","signature":"c2ln"})", current, kKeys);
    ASSERT_TRUE(top.ok() && top->has_value());
    EXPECT_EQ((*top)->platform_keys, (std::vector<std::string>{"linux-x86_64-run", "linux-x86_64"}));
    const auto fallback = evaluate_manifest(
        R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://h/a","signature":"c2ln"}}})", current, kKeys);
    ASSERT_TRUE(fallback.ok() && fallback->has_value());
    EXPECT_EQ((*fallback)->platform_keys, std::vector<std::string>{"linux-x86_64"});
}

TEST(UpdaterConfig, PlatformKeysFollowTheConfiguredTarget) {
    updater::Config windows;
    windows.os = "windows";
    windows.arch = "x86_64";
    windows.installer_kind = "nsis";
    EXPECT_EQ(updater::platform_key(windows), "windows-x86_64-nsis");
    EXPECT_EQ(updater::platform_fallback_key(windows), "windows-x86_64");
    // A default configuration names the running system and the installer kind its releases come as.
    const updater::Config native;
    EXPECT_EQ(native.installer_kind, updater::installer_kind_for(native.os));
    EXPECT_FALSE(native.installer_kind.empty()) << native.os;
}

TEST(UpdaterConfig, OnlyAPerUserCopyUpdatesItselfWithAPerUserRelease) {
    namespace fs = std::filesystem;
    const fs::path root =
        fs::temp_directory_path() /
        ("dravlen-updates-itself-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(root);
    const fs::path per_user = root / "versions" / "1.0.0", packaged = root / "usr" / "lib" / "dravlen",
                   marked_folder = root / "odd";
    fs::create_directories(per_user);
    fs::create_directories(packaged);
    fs::create_directories(marked_folder / updater::kPerUserInstallMarker);
    std::ofstream(per_user / updater::kPerUserInstallMarker).put('\n');
    struct Copy {
        const char* what;
        std::string kind;
        fs::path exe;
        bool updates;
    };
    const Copy cases[] = {
        {"per-user copy", "run", per_user / "dravlen", true},
        {"packaged copy", "run", packaged / "dravlen", false},
        {"a folder where the mark should be", "run", marked_folder / "dravlen", false},
        {"Windows, wherever installed", "nsis", packaged / "dravlen.exe", true},
        {"a system without releases", "", per_user / "dravlen", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::updates_itself(c.kind, c.exe), c.updates) << c.what;
    fs::remove_all(root);
}

TEST(UpdaterConfig, EachInstallerKindHasItsFileNameAndUpdateCommand) {
    EXPECT_EQ(updater::installer_kind_for("linux"), "run");
    EXPECT_EQ(updater::installer_kind_for("windows"), "nsis");
    EXPECT_EQ(updater::installer_kind_for("macos"), "");

    struct KindCase {
        std::string kind;
        std::string file_name;
        std::vector<std::string> argv;  // empty: refused
    };
    // A user folder with a name outside ASCII: the command carries it as UTF-8 on every system.
    const std::filesystem::path dir = std::filesystem::path(u8"Zo\u00eb") / "dravlen-update-x";
    const auto file_in = [&](const std::string& name) {
        const auto u8 = (dir / name).u8string();
        return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
    };
    const KindCase cases[] = {
        {"run", "installer.run", {"/bin/sh", file_in("installer.run"), "--update"}},
        {"nsis", "installer.exe", {file_in("installer.exe"), "/S", "/UPDATE"}},
        {"appimage", "installer.appimage", {}},
        {"", "installer.", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::installer_file_name(c.kind), c.file_name) << c.kind;
        const auto argv = updater::update_command(c.kind, dir / c.file_name);
        if (c.argv.empty()) {
            ASSERT_FALSE(argv.ok()) << c.kind;
            EXPECT_NE(argv.error().find("cannot be started here"), std::string::npos) << argv.error();
        } else {
            ASSERT_TRUE(argv.ok()) << argv.error();
            EXPECT_EQ(*argv, c.argv) << c.kind;
            EXPECT_NE(argv->at(c.kind == "run" ? 1 : 0).find("Zo\xc3\xab"), std::string::npos) << c.kind;
        }
    }
}

}  // namespace
