/*
 * The tests run ensure_private_dir against real folders and check the outcome on disk as well as
 * the returned result. Each test works in its own temporary root, which the fixture makes before
 * the body and removes with its contents afterwards. Success must leave mode 0700, while a refusal
 * must give a telling error and leave the existing folder's mode as it was.
 */
#include "framework/core/base/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dravlen::fw {
namespace {

namespace fs = std::filesystem;

class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "private-folder-XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters in place, so the pattern has to be
        // a mutable string and root_ is filled only after the call succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { fs::remove_all(root_); }

    // lstat reports on a link itself instead of its target. The mask drops the file type bits, so
    // the result compares directly with a value such as 0700.
    static mode_t mode_of(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    fs::path root_;
};

TEST_F(PrivateFolder, CreatesOrTightensAFolderOfOurs) {
    const fs::path fresh = root_ / "fresh";
    ASSERT_TRUE(ensure_private_dir(fresh).ok());
    EXPECT_EQ(mode_of(fresh), 0700u);

    const fs::path open_to_all = root_ / "open";
    fs::create_directory(open_to_all);
    std::ofstream(open_to_all / "cookies.sqlite") << "kept";
    // The mode is set by chmod because a mode given at creation would be narrowed by the process
    // umask.
    ASSERT_EQ(::chmod(open_to_all.c_str(), 0775), 0);
    ASSERT_TRUE(ensure_private_dir(open_to_all).ok());
    EXPECT_EQ(mode_of(open_to_all), 0700u);
    EXPECT_TRUE(fs::exists(open_to_all / "cookies.sqlite")) << "what is inside stays";
}

TEST_F(PrivateFolder, RefusesWhatIsNotAFolderOfOurOwn) {
    fs::create_directory(root_ / "elsewhere");
    ASSERT_EQ(::chmod((root_ / "elsewhere").c_str(), 0755), 0);
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "link");
    std::ofstream(root_ / "file") << "x";
    struct Case {
        const char* name;
        const char* error_part;
    };
    const Case cases[] = {
        {"link", "symbolic link"},
        {"file", "not a folder"},
        {"missing-parent/child", "cannot create"},
    };
    for (const auto& c : cases) {
        auto r = ensure_private_dir(root_ / c.name);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
    EXPECT_EQ(mode_of(root_ / "elsewhere"), 0755u) << "the link's target is left alone";
}

TEST_F(PrivateFolder, RefusesAFolderOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    const fs::path foreign = root_ / "foreign";
    fs::create_directory(foreign);
    // After this the caller is root but not the owner, so the refusal has to come from comparing
    // owners, not from a failed system call.
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(foreign.c_str(), 0777), 0);
    auto r = ensure_private_dir(foreign);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("another user"), std::string::npos) << r.error();
    EXPECT_EQ(mode_of(foreign), 0777u) << "not ours to change";
}

}  // namespace
}  // namespace dravlen::fw
