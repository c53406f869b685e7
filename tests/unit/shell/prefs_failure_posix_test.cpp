// Failed saves of the settings file on Linux: the system's own text reaches the page and the old
// file stays as it was.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include "shell_fixture.hpp"
#include "src/core/prefs.hpp"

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

}  // namespace
}  // namespace dravlen::shell
