// The whole update against a loopback HTTPS server with a throw-away CA, real minisign signatures
// and a real "installer" (a shell script that records how it was started).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/core/updater/updater.hpp"
#include "tests/unit/updater/support/test_support.hpp"
#include "tests/unit/updater/support/update_server.hpp"

namespace {

namespace fs = std::filesystem;
using dravlen::fw::updater::Config;
using dravlen::fw::updater::UpdateOutcome;
using nlohmann::json;

// Writes how it was started next to its own folder, then renames, so a reader never sees half.
constexpr const char* kInstallerScript = R"sh(#!/bin/sh
here=$(cd "$(dirname "$0")" && pwd)
{
  printf 'args:'; printf ' %s' "$@"; printf '\n'
  printf 'sid: %s\n' "$(cut -d' ' -f6 /proc/$$/stat)"
  printf 'stdin: %s\n' "$(readlink /proc/$$/fd/0)"
} > "$here/../ran.tmp"
mv "$here/../ran.tmp" "$here/../ran"
)sh";

bool wait_for(const fs::path& file, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fs::exists(file);
}

bool empty_dir(const fs::path& dir) { return fs::is_empty(dir); }

class UpdaterLoopback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suite_ = std::make_unique<dravlen::test::TempDir>();
        const auto& d = suite_->path();
        fs::create_directories(d / "pki");
        fs::create_directories(d / "www");
        dravlen::test::make_test_pki(d / "pki");
        key_ = dravlen::test::make_minisign_key(d, "release");
        other_key_ = dravlen::test::make_minisign_key(d, "other");

        const auto www = d / "www";
        dravlen::test::write_text(www / "installer.run", kInstallerScript);
        installer_size_ = fs::file_size(www / "installer.run");
        sig_ = signed_for("1.1.0");
        legacy_sig_ = signed_for("2.0.0", "linux-x86_64", /*legacy=*/true);
        other_sig_ = dravlen::test::minisign_sign(other_key_, www / "installer.run", false, "dravlen 1.1.0 linux-x86_64-run");
        std::string tampered = kInstallerScript;
        tampered.back() = ' ';  // same length, one byte changed
        dravlen::test::write_text(www / "tampered.run", tampered);
        // Valid JSON of a newer release, but well over the manifest cap.
        dravlen::test::write_text(www / "huge.json", json{{"version", "9.0.0"},
                                                          {"notes", std::string(2 * 1024 * 1024, 'n')},
                                                          {"url", "https://127.0.0.1/x"},
                                                          {"signature", sig_}}
                                                         .dump());
        server_ = std::make_unique<dravlen::test::UpdateServer>(www, d / "pki");
    }
    static void TearDownTestSuite() {
        server_.reset();
        suite_.reset();
    }

    void SetUp() override { server_->clear_requests(); }

    // A fresh private-folder root per attempt, so leftovers of one attempt are visible.
    Config config() {
        static int counter = 0;
        const auto root = suite_->path() / ("attempt-" + std::to_string(++counter));
        fs::create_directories(root);
        Config c;
        c.endpoint = server_->https_url("/latest.json");
        c.pubkey_b64 = key_.public_b64;
        c.current_version = "1.0.0";
        c.release_name = "dravlen";
        c.extra_ca_file = (suite_->path() / "pki" / "ca.pem").string();
        c.temp_root = root.string();
        c.stall_timeout = std::chrono::seconds(5);
        c.connect_timeout = std::chrono::seconds(5);
        return c;
    }

    // A release signature of installer.run whose trusted comment names `version` and `platform`.
    static std::string signed_for(const std::string& version, const std::string& platform = "linux-x86_64-run",
                                  bool legacy = false, const std::string& file = "installer.run") {
        return dravlen::test::minisign_sign(key_, suite_->path() / "www" / file, legacy,
                                            "dravlen " + version + " " + platform);
    }

    static json manifest(const std::string& version, const std::string& url, const std::string& sig,
                         const std::string& platform = "linux-x86_64-run") {
        return {{"version", version}, {"platforms", {{platform, {{"url", url}, {"signature", sig}}}}}};
    }
    static json serve_json(const json& body) { return {{"status", 200}, {"body", body.dump()}}; }
    static json serve_file(const std::string& name) { return {{"status", 200}, {"file", name}}; }

    bool requested(const std::string& line) const {
        const auto all = server_->requests();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool installer_requested() const {
        for (const auto& line : server_->requests()) {
            if (line.find(".run") != std::string::npos) return true;
        }
        return false;
    }

    // Runs the task as the shell does and expects the installer to have been started.
    void expect_installer_started(const Config& c) {
        const auto marker = fs::path(c.temp_root) / "ran";
        int exit_calls = 0, exit_code = -1;
        std::vector<std::string> steps;  // the instance is released before the installer exists
        dravlen::fw::updater::InstallHooks hooks{
            [&] { steps.push_back(fs::exists(marker) ? "release after start" : "release"); },
            [&] { steps.push_back("start failed"); }};
        dravlen::fw::updater::run_update_task(
            c,
            [&](int code) {
                ++exit_calls;
                exit_code = code;
                steps.push_back("exit");
            },
            hooks);
        EXPECT_EQ(exit_calls, 1);
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(steps, (std::vector<std::string>{"release", "exit"}));
        ASSERT_TRUE(wait_for(marker, std::chrono::seconds(15))) << "the installer did not run";
        const auto record = dravlen::test::read_text(marker);
        EXPECT_NE(record.find("args: --update\n"), std::string::npos) << record;
        EXPECT_NE(record.find("stdin: /dev/null\n"), std::string::npos) << record;
        // Detached: the installer leads a session of its own.
        EXPECT_EQ(record.find("sid: " + std::to_string(getsid(0)) + "\n"), std::string::npos) << record;
    }

    static inline std::unique_ptr<dravlen::test::TempDir> suite_;
    static inline std::unique_ptr<dravlen::test::UpdateServer> server_;
    static inline dravlen::test::MinisignKey key_, other_key_;
    static inline std::string sig_, legacy_sig_, other_sig_;
    static inline std::uintmax_t installer_size_ = 0;
};

TEST_F(UpdaterLoopback, NewerSignedReleaseStartsTheInstallerAndEndsTheProcess) {
    server_->set_routes({{"/latest.json", serve_json(manifest("1.1.0", server_->https_url("/installer.run"), sig_))},
                         {"/installer.run", serve_file("installer.run")}});
    expect_installer_started(config());
    EXPECT_TRUE(requested("https /latest.json application/json"));
    EXPECT_TRUE(requested("https /installer.run application/octet-stream"));
}

TEST_F(UpdaterLoopback, FallbackPlatformKeyAndHttpsRedirectAreFollowed) {
    server_->set_routes(
        {{"/latest.json", serve_json(manifest("1.0.1", server_->https_url("/moved.run"), signed_for("1.0.1", "linux-x86_64"),
                                              "linux-x86_64"))},
         {"/moved.run", {{"status", 302}, {"headers", {{"Location", server_->https_url("/installer.run")}}}}},
         {"/installer.run", serve_file("installer.run")}});
    expect_installer_started(config());
}

TEST_F(UpdaterLoopback, LegacySignatureInATopLevelManifestIsAccepted) {
    server_->set_routes({{"/latest.json", serve_json({{"version", "2.0.0"},
                                                      {"url", server_->https_url("/installer.run")},
                                                      {"signature", legacy_sig_}})},
                         {"/installer.run", serve_file("installer.run")}});
    expect_installer_started(config());
}

struct FailureCase {
    const char* name;
    std::function<json(const dravlen::test::UpdateServer&)> routes;
    std::function<void(Config&, const dravlen::test::UpdateServer&)> adjust;  // may be empty
    const char* error;  // part of the reason, or nullptr when the answer is "no update"
    bool may_fetch_installer;
};

TEST_F(UpdaterLoopback, NothingIsStartedWhenAnyStepSaysNo) {
    const std::string sig = sig_, other = other_sig_;
    const std::string old_release = signed_for("1.0.1"), for_windows = signed_for("1.1.0", "windows-x86_64-nsis"),
                      appimage = signed_for("1.1.0", "linux-x86_64-appimage"),
                      unbound = dravlen::test::minisign_sign(key_, suite_->path() / "www" / "installer.run");
    const auto newer = [sig](const dravlen::test::UpdateServer& s, const std::string& path) {
        return serve_json(manifest("1.1.0", s.https_url(path), sig));
    };
    const auto size = static_cast<long>(installer_size_);
    const FailureCase cases[] = {
        {"no content", [](auto&) { return json{{"/latest.json", {{"status", 204}}}}; }, {}, nullptr, false},
        {"equal version",
         [sig](auto& s) {
             return json{{"/latest.json", serve_json(manifest("1.0.0", s.https_url("/installer.run"), sig))},
                         {"/installer.run", serve_file("installer.run")}};
         },
         {}, nullptr, false},
        {"older version",
         [sig](auto& s) {
             return json{{"/latest.json", serve_json(manifest("0.9.0", s.https_url("/installer.run"), sig))}};
         },
         {}, nullptr, false},
        {"plain http allowed by a test build",
         [](auto&) { return json{{"/latest.json", {{"status", 204}}}}; },
         [](Config& c, auto& s) {
             c.allow_http = true;
             c.endpoint = s.http_url("/latest.json");
         },
         nullptr, false},
        {"missing platform entry",
         [sig](auto& s) {
             return json{{"/latest.json",
                          serve_json(manifest("1.1.0", s.https_url("/installer.run"), sig, "windows-x86_64-nsis"))}};
         },
         {}, "no entry for", false},
        {"manifest 404", [](auto&) { return json::object(); }, {}, "Update check failed with status: 404", false},
        {"manifest of the wrong shape",
         [](auto&) {
             return json{{"/latest.json", serve_json({{"version", "1.1.0"}, {"platforms", {{"linux-x86_64", {1}}}}})}};
         },
         {}, "not an object", false},
        {"gigantic manifest", [](auto&) { return json{{"/latest.json", serve_file("huge.json")}}; }, {},
         "larger than", false},
        {"download 404", [newer](auto& s) { return json{{"/latest.json", newer(s, "/gone.run")}}; }, {},
         "Download request failed with status: 404", true},
        {"altered installer",
         [newer](auto& s) {
             return json{{"/latest.json", newer(s, "/installer.run")}, {"/installer.run", serve_file("tampered.run")}};
         },
         {}, "does not match", true},
        {"signature by another key",
         [other](auto& s) {
             return json{{"/latest.json", serve_json(manifest("1.1.0", s.https_url("/installer.run"), other))},
                         {"/installer.run", serve_file("installer.run")}};
         },
         {}, "another key", false},
        {"redirect to plain http",
         [newer](auto& s) {
             return json{{"/latest.json", newer(s, "/to-http.run")},
                         {"/to-http.run", {{"status", 302}, {"headers", {{"Location", s.http_url("/installer.run")}}}}},
                         {"/installer.run", serve_file("installer.run")}};
         },
         {}, "not supported or disabled", true},
        {"truncated body",
         [newer, size](auto& s) {
             return json{{"/latest.json", newer(s, "/installer.run")},
                         {"/installer.run", {{"status", 200}, {"file", "installer.run"}, {"send", size / 2}}}};
         },
         {}, "transfer closed", true},
        {"body longer than its Content-Length",
         [newer, size](auto& s) {
             return json{{"/latest.json", newer(s, "/installer.run")},
                         {"/installer.run", {{"status", 200}, {"file", "installer.run"}, {"content_length", size - 8}}}};
         },
         {}, "does not match", true},
        {"server certificate not trusted",
         [](auto&) { return json{{"/latest.json", {{"status", 204}}}}; },
         [](Config& c, auto&) { c.extra_ca_file.clear(); }, "certificate", false},
        {"plain http endpoint",
         [](auto&) { return json{{"/latest.json", {{"status", 204}}}}; },
         [](Config& c, auto& s) { c.endpoint = s.http_url("/latest.json"); }, "non-https", false},
        {"nobody listening",
         [](auto&) { return json::object(); },
         [](Config& c, auto&) { c.endpoint = "https://127.0.0.1:1/latest.json"; }, "failed", false},
        {"old release re-announced as 99.0.0",
         [old_release](auto& s) {
             return json{{"/latest.json", serve_json(manifest("99.0.0", s.https_url("/installer.run"), old_release))},
                         {"/installer.run", serve_file("installer.run")}};
         },
         {}, "does not name this release", false},
        {"another platform's signed installer",
         [for_windows](auto& s) {
             return json{{"/latest.json", serve_json(manifest("1.1.0", s.https_url("/installer.run"), for_windows))},
                         {"/installer.run", serve_file("installer.run")}};
         },
         {}, "does not name this release", false},
        {"signature without a release comment",
         [unbound](auto& s) {
             return json{{"/latest.json", serve_json(manifest("1.1.0", s.https_url("/installer.run"), unbound))},
                         {"/installer.run", serve_file("installer.run")}};
         },
         {}, "does not name this release", false},
        {"installer kind this system cannot start",
         [appimage](auto& s) {
             return json{{"/latest.json",
                          serve_json(manifest("1.1.0", s.https_url("/installer.run"), appimage, "linux-x86_64-appimage"))},
                         {"/installer.run", serve_file("installer.run")}};
         },
         [](Config& c, auto&) { c.installer_kind = "appimage"; }, "cannot be started", true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_->clear_requests();
        server_->set_routes(c.routes(*server_));
        auto cfg = config();
        if (c.adjust) c.adjust(cfg, *server_);

        int hook_calls = 0;
        const auto outcome =
            dravlen::fw::updater::update_once(cfg, {[&] { ++hook_calls; }, [&] { ++hook_calls; }});
        EXPECT_EQ(hook_calls, 0) << "the instance was released for an installer that never started";
        if (c.error == nullptr) {
            ASSERT_TRUE(outcome.ok()) << outcome.error();
            EXPECT_EQ(*outcome, UpdateOutcome::NoUpdate);
        } else {
            ASSERT_FALSE(outcome.ok());
            EXPECT_NE(outcome.error().find(c.error), std::string::npos) << outcome.error();
        }
        if (!c.may_fetch_installer) {
            EXPECT_FALSE(installer_requested());
        }
        if (!cfg.allow_http) {
            for (const auto& line : server_->requests()) EXPECT_NE(line.rfind("http ", 0), 0u) << "plain http: " << line;
        }
        EXPECT_TRUE(empty_dir(cfg.temp_root)) << "left something behind in " << cfg.temp_root;
    }
}

TEST_F(UpdaterLoopback, LegacySignatureOverTheSizeCapIsRefused) {
    // A legacy signature must be checked over the whole file in memory; above the cap it is refused
    // during the download rather than read back.
    const auto www = suite_->path() / "www";
    {
        std::ofstream big(www / "big.run", std::ios::binary);
        big << "#!/bin/sh\n";
        big.seekp(static_cast<std::streamoff>(dravlen::fw::updater::kLegacySignatureMaxBytes));
        big << "\n";
    }
    const auto legacy = signed_for("1.1.0", "linux-x86_64-run", /*legacy=*/true, "big.run");
    server_->set_routes({{"/latest.json", serve_json(manifest("1.1.0", server_->https_url("/big.run"), legacy))},
                         {"/big.run", serve_file("big.run")}});
    const auto c = config();
    const auto outcome = dravlen::fw::updater::update_once(c);
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("legacy signature is refused"), std::string::npos) << outcome.error();
    EXPECT_TRUE(empty_dir(c.temp_root));
}

TEST_F(UpdaterLoopback, TheTaskStaysSilentAndKeepsRunningOnFailure) {
    server_->set_routes({{"/latest.json", serve_json(manifest("1.1.0", server_->https_url("/installer.run"), sig_))},
                         {"/installer.run", serve_file("tampered.run")}});
    const auto c = config();
    int exit_calls = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    dravlen::fw::updater::run_update_task(c, [&](int) { ++exit_calls; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(exit_calls, 0);
    EXPECT_TRUE(installer_requested());
    EXPECT_TRUE(empty_dir(c.temp_root));
}

}  // namespace
