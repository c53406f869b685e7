// Starting the installer detached: its own session, nothing of ours inherited, and a clear failure
// when it cannot run.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/core/updater/launcher.hpp"
#include "tests/unit/updater/support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using dravlen::fw::updater::start_detached;

bool wait_for(const fs::path& file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(file);
}

TEST(UpdaterLauncher, StartsDetachedWithNothingOfOursInherited) {
    dravlen::test::TempDir dir;
    // A descriptor without close-on-exec, as a careless library might leave one.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const std::string script =
        "{ echo \"sid $(cut -d' ' -f6 /proc/$$/stat)\"; echo \"cwd $(pwd)\";"
        "  if [ -e /proc/$$/fd/" + std::to_string(leaked) + " ]; then echo inherited; else echo clean; fi;"
        "} > out.tmp && mv out.tmp out";
    const auto started = start_detached({"/bin/sh", "-c", script}, dir.path());
    ::close(leaked);
    ASSERT_TRUE(started.ok()) << started.error();
    ASSERT_TRUE(wait_for(dir.path() / "out"));
    const auto out = dravlen::test::read_text(dir.path() / "out");
    EXPECT_NE(out.find("clean"), std::string::npos) << out;
    EXPECT_NE(out.find("cwd " + dir.path().string() + "\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("sid " + std::to_string(getsid(0)) + "\n"), std::string::npos) << out;
}

TEST(UpdaterLauncher, ReportsAProgramThatCannotRun) {
    dravlen::test::TempDir dir;
    const auto missing = start_detached({"/nonexistent/sh", "x"}, dir.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    dravlen::test::write_text(dir.path() / "not-executable", "#!/bin/sh\n");
    EXPECT_FALSE(start_detached({(dir.path() / "not-executable").string()}, dir.path()).ok());
    EXPECT_FALSE(start_detached({"sh", "-c", "true"}, dir.path()).ok());  // relative: PATH is not searched
    EXPECT_FALSE(start_detached({"/bin/sh", "-c", "true"}, dir.path() / "no-such-dir").ok());
}

}  // namespace
