#include "framework/backends/win32/user_folders.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace dravlen::fw::win32 {
namespace {

TEST(UserFolders, ApplicationFolderIsInsideTheRoamingKnownFolder) {
    auto roaming = roaming_app_data();
    ASSERT_TRUE(roaming);
    EXPECT_TRUE(std::filesystem::is_directory(*roaming)) << roaming->string();
    auto dir = app_config_dir("com.dravlen.desktop");
    ASSERT_TRUE(dir);
    EXPECT_EQ(*dir, *roaming / "com.dravlen.desktop");
}

TEST(UserFolders, LanguageListIsSplitAtNulsAndEndsAtTheEmptyName) {
    using L = std::vector<std::string>;
    struct Case {
        std::wstring list;
        L expected;
    };
    const Case cases[] = {
        {std::wstring(L"zh-CN\0en-US\0\0", 14), {"zh-CN", "en-US"}},
        {std::wstring(L"en-US\0\0junk\0\0", 13), {"en-US"}},
        {std::wstring(L"\0\0", 2), {}},
        {L"", {}},
        {L"fr-FR", {"fr-FR"}},  // no terminator at all: nothing past the buffer is read
    };
    for (const auto& c : cases) EXPECT_EQ(split_language_list(c.list), c.expected);
    // Whatever Wine reports, the list holds names, never empty ones.
    for (const auto& name : preferred_ui_languages()) EXPECT_FALSE(name.empty());
}

}  // namespace
}  // namespace dravlen::fw::win32
