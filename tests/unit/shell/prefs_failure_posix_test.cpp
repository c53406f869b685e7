// The settings file on Linux: failed saves report the system's own text and keep the old file;
// FIFOs, devices and symbolic links where the file should be.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <future>

#include "shell_fixture.hpp"
#include "src/common/prefs.hpp"

namespace dravlen::shell {
namespace {

using testing::make_temp_dir;
using testing::read_text;
using testing::write_text;

TEST(SavePrefs, FailedWriteReportsTheSystemTextAndKeepsTheOldFile) {
    // A file-size limit makes the write itself fail part-way, for root as well: the disk-full case.
    auto dir = make_temp_dir();
    auto file = dir / "shell.json";
    write_text(file, R"({"region":"cn"})");
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tight = old;
    tight.rlim_cur = 8;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    auto saved = save_prefs(file, Prefs{"intl"});
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "File too large");
    EXPECT_EQ(read_text(file), R"({"region":"cn"})");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "temporary file left behind";
    std::filesystem::remove_all(dir);
}

TEST(SavePrefs, FailureWhereTheFolderCannotExist) {
    // A regular file where the folder should be fails for root too.
    auto dir = make_temp_dir();
    write_text(dir / "blocker", "x");
    auto saved = save_prefs(dir / "blocker" / "shell.json", Prefs{"intl"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "Not a directory");
    std::filesystem::remove_all(dir);
}

// Something other than a regular file where shell.json should be. A FIFO used to block the read
// (and start-up with it) until a writer appeared; the load runs on a thread so that a regression
// fails the test instead of hanging it.
TEST(LoadPrefsPath, AnythingButARegularFileIsNoChoiceAndNeverBlocks) {
    auto dir = make_temp_dir();
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "fifo", dir / "link-to-fifo");
    std::filesystem::create_symlink("/dev/zero", dir / "link-to-device");
    for (const char* name : {"fifo", "folder", "link-to-fifo", "link-to-device"}) {
        SCOPED_TRACE(name);
        auto loaded = std::async(std::launch::async, [file = dir / name] { return load_prefs(file); });
        ASSERT_EQ(loaded.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the load blocked";
        EXPECT_FALSE(loaded.get().region);
    }
    std::filesystem::remove_all(dir);
}

// Dotfile managers keep shell.json as a link into their repository: the save reaches the target
// and the link stays a link, whether it is relative, absolute, chained or points at no file yet.
TEST(SavePrefs, WritesThroughASymbolicLinkAndKeepsIt) {
    auto dir = make_temp_dir();
    std::filesystem::create_directories(dir / "dotfiles");
    write_text(dir / "dotfiles" / "shell.json", R"({"region":"cn"})");
    struct Case {
        const char* link;
        std::filesystem::path points_to;
        std::filesystem::path target;  // where the content must land
    } cases[] = {
        {"relative", "dotfiles/shell.json", dir / "dotfiles" / "shell.json"},
        {"absolute", dir / "dotfiles" / "shell.json", dir / "dotfiles" / "shell.json"},
        {"chained", "relative", dir / "dotfiles" / "shell.json"},
        {"dangling", "dotfiles/new.json", dir / "dotfiles" / "new.json"},
    };
    std::string region = "a";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::create_symlink(c.points_to, dir / c.link);
        region += "a";
        ASSERT_TRUE(save_prefs(dir / c.link, Prefs{region}).ok());
        EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link));
        EXPECT_EQ(std::filesystem::read_symlink(dir / c.link), c.points_to);
        EXPECT_EQ(read_text(c.target), R"({"region":")" + region + R"("})");
        EXPECT_EQ(load_prefs(dir / c.link).region, region);
    }
    // A loop is a clear error, and nothing is written in its place.
    std::filesystem::create_symlink("loop-b", dir / "loop-a");
    std::filesystem::create_symlink("loop-a", dir / "loop-b");
    auto saved = save_prefs(dir / "loop-a", Prefs{"intl"});
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "loop-a"));
    std::filesystem::remove_all(dir);
}


}  // namespace
}  // namespace dravlen::shell
