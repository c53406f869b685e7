#pragma once
// The real shell assembled on the fake platform, in a throw-away configuration folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <dravlen/build_config.hpp>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "src/app/assembly.hpp"
#include "src/common/labels.hpp"

namespace dravlen::shell::testing {

inline std::filesystem::path make_temp_dir() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("dravlen-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::filesystem::path& p, std::string_view text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The update task asks a port nothing listens on, so it ends at once without reaching anything.
inline fw::updater::Config unreachable_updater() {
    fw::updater::Config updater = update_config();
    updater.endpoint = "https://127.0.0.1:9/latest.json";
    return updater;
}

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = make_temp_dir();
        platform.config_root = root;
    }
    void TearDown() override {
        app.reset();
        std::filesystem::remove_all(root);
    }

    std::filesystem::path config_dir() const { return root / std::string(build::kAppId); }
    std::filesystem::path settings_file() const { return config_dir() / "shell.json"; }

    // Assembles the shell and runs its startup.
    void start() {
        auto built = assemble(platform, AssembleOptions{unreachable_updater(), probe});
        ASSERT_TRUE(built.ok()) << built.error();
        app = std::move(*built);
        exit_code = app->run();
    }

    std::string local_page() const { return std::string(build::kAssetOrigin) + "/index.html"; }
    std::string workbench_page() const { return std::string(build::kRegions[0].url) + "/chat"; }

    // One bridge call as a page at `frame_url` in the main window would make it.
    fw::Result<fw::Json> call(const std::string& command, fw::Json args = fw::Json::object(),
                              std::string frame_url = {}, std::string window = std::string(kMainWindow)) {
        if (frame_url.empty()) frame_url = local_page();
        std::optional<fw::Result<fw::Json>> answer;
        app->invoke(fw::Invocation{command, std::move(args), std::move(window), std::move(frame_url), true},
                    [&](fw::Result<fw::Json> r) { answer = std::move(r); });
        platform.run_until([&] { return answer.has_value(); }, 15000);
        if (!answer) return fw::Error{"no answer"};
        return std::move(*answer);
    }

    fw::fake::FakeWindow& main_window() { return *platform.window(std::string(kMainWindow)); }
    fw::fake::FakeTray* main_tray() { return platform.tray(std::string(kTrayId)); }

    // The start's own probe of the workbench; a test that starts the shell online says what it
    // answers. By default the machine is offline, as unit tests are, and the answer comes at once.
    WorkbenchProbe probe = [](const std::string&, const std::string&, uint16_t) -> fw::Result<void> {
        return fw::Error{"Network is unreachable"};
    };

    std::filesystem::path root;
    fw::fake::FakePlatform platform;
    std::unique_ptr<fw::App> app;
    int exit_code = -1;
};

}  // namespace dravlen::shell::testing
