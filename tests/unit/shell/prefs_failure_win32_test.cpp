// Failed saves of the settings file on Windows: the system's own text reaches the page and the old
// file stays as it was.

#include <gtest/gtest.h>

#include <windows.h>

#include "framework/os/win32/system_text.hpp"
#include "shell_fixture.hpp"
#include "src/common/prefs.hpp"

namespace dravlen::shell {
namespace {

using testing::make_temp_dir;
using testing::read_text;
using testing::write_text;

TEST(SavePrefs, FailureWhereTheFolderCannotExist) {
    auto dir = make_temp_dir();
    write_text(dir / "blocker", "x");
    auto saved = save_prefs(dir / "blocker" / "shell.json", Prefs{"intl"});
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), fw::os::win32::error_text(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(read_text(dir / "blocker"), "x");
    std::filesystem::remove_all(dir);
}

TEST(SavePrefs, AFileHeldOpenWithoutSharingKeepsItsContent) {
    // Another program holding the file without delete sharing makes the replacement fail.
    auto dir = make_temp_dir();
    auto file = dir / "shell.json";
    write_text(file, R"({"region":"cn"})");
    HANDLE held = ::CreateFileW(file.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto saved = save_prefs(file, Prefs{"intl"});
    ::CloseHandle(held);
    ASSERT_FALSE(saved.ok());
    // Access denied or a sharing violation, by system version: either way the system's text.
    EXPECT_TRUE(saved.error() == fw::os::win32::error_text(ERROR_ACCESS_DENIED) ||
                saved.error() == fw::os::win32::error_text(ERROR_SHARING_VIOLATION))
        << saved.error();
    EXPECT_EQ(read_text(file), R"({"region":"cn"})");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "temporary file left behind";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace dravlen::shell
