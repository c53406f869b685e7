#include "framework/backends/win32/registry.hpp"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravlen::fw::win32 {
namespace {

// A key of the test's own under HKCU, gone before and after.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    void clear() { ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
    const std::wstring key_ = L"Software\\DravlenTest\\" + std::to_wstring(::GetCurrentProcessId());
};

TEST_F(RegistryTest, StringValuesRoundTripAndDeleteIsIdempotent) {
    const std::wstring texts[] = {L"", L"plain", L"\"C:\\Program Files\\x.exe\" \"%1\"", L"\u663e\u793a DRAVLEN",
                                  std::wstring(5000, L'x')};
    for (const auto& text : texts) {
        ASSERT_TRUE(write_user_string({key_ + L"\\deep\\er", L"v", text}));
        auto read = read_user_string(key_ + L"\\deep\\er", L"v");
        ASSERT_TRUE(read) << read.error();
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, text);
    }
    ASSERT_TRUE(delete_user_value(key_ + L"\\deep\\er", L"v"));
    auto gone = read_user_string(key_ + L"\\deep\\er", L"v");
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
    EXPECT_TRUE(delete_user_value(key_ + L"\\deep\\er", L"v"));
    EXPECT_TRUE(delete_user_value(key_ + L"\\no\\such\\key", L"v"));
    auto missing_key = read_user_string(key_ + L"\\no\\such\\key", L"");
    ASSERT_TRUE(missing_key);
    EXPECT_FALSE(missing_key->has_value());
}

TEST_F(RegistryTest, ValueThatIsNotTextIsAnErrorNotAnEmptyString) {
    HKEY k = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    DWORD number = 7;
    ::RegSetValueExW(k, L"n", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
    // A string stored without its terminator reads back whole.
    const wchar_t raw[] = {L'a', L'b'};
    ::RegSetValueExW(k, L"s", 0, REG_SZ, reinterpret_cast<const BYTE*>(raw), sizeof raw);
    ::RegCloseKey(k);
    EXPECT_FALSE(read_user_string(key_, L"n"));
    auto s = read_user_string(key_, L"s");
    ASSERT_TRUE(s && s->has_value());
    EXPECT_EQ(**s, L"ab");
}

TEST_F(RegistryTest, DarkModeOnlyWhenAppsUseLightThemeIsTheNumberZero) {
    struct Case {
        const char* what;
        DWORD type;  // REG_NONE: no value at all
        std::vector<BYTE> data;
        bool dark;
    };
    const Case cases[] = {
        {"0: dark", REG_DWORD, {0, 0, 0, 0}, true},
        {"1: light", REG_DWORD, {1, 0, 0, 0}, false},
        {"missing: light", REG_NONE, {}, false},
        {"a string 0: light", REG_SZ, {'0', 0, 0, 0}, false},
        {"zero bytes of another type: light", REG_BINARY, {0, 0, 0, 0}, false},
        {"a QWORD 0: light", REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    EXPECT_FALSE(user_prefers_dark_apps(key_ + L"\\no\\such\\key"));
    for (const auto& c : cases) {
        clear();
        HKEY k = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        if (c.type != REG_NONE) {
            ASSERT_EQ(::RegSetValueExW(k, L"AppsUseLightTheme", 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                      ERROR_SUCCESS);
        }
        ::RegCloseKey(k);
        EXPECT_EQ(user_prefers_dark_apps(key_), c.dark) << c.what;
    }
}

TEST(RegistryTables, SchemeRegistrationStartsTheProgramWithTheLinkAsItsOnlyArgument) {
    auto values = url_scheme_values("com.dravlen.desktop", "dravlen", L"C:\\Users\\a b\\AppData\\Local\\DRAVLEN\\dravlen.exe");
    const std::vector<RegistryValue> expected = {
        {L"Software\\Classes\\dravlen", L"", L"URL:com.dravlen.desktop protocol"},
        {L"Software\\Classes\\dravlen", L"URL Protocol", L""},
        {L"Software\\Classes\\dravlen\\DefaultIcon", L"", L"C:\\Users\\a b\\AppData\\Local\\DRAVLEN\\dravlen.exe,0"},
        {L"Software\\Classes\\dravlen\\shell\\open\\command", L"",
         L"\"C:\\Users\\a b\\AppData\\Local\\DRAVLEN\\dravlen.exe\" \"%1\""},
    };
    EXPECT_EQ(values, expected);
}

TEST(RegistryTables, RunValueSplitsBackIntoTheProgramAndItsArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"--autostart"}, {}, {"with space", "quote\"inside", "trailing\\", "back\\\\slash \"q\"", ""}};
    for (const auto& args : cases) {
        RegistryValue value = run_value("com.dravlen.desktop", L"C:\\Program Files\\DRAVLEN\\dravlen.exe", args);
        EXPECT_EQ(value.key, kRunKey);
        EXPECT_EQ(value.name, L"com.dravlen.desktop");
        int argc = 0;
        LPWSTR* argv = ::CommandLineToArgvW(value.data.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(static_cast<size_t>(argc), args.size() + 1) << std::string(value.data.begin(), value.data.end());
        EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\DRAVLEN\\dravlen.exe");
        for (size_t i = 0; i < args.size(); ++i) {
            std::wstring wide(args[i].begin(), args[i].end());
            EXPECT_EQ(std::wstring(argv[i + 1]), wide);
        }
        ::LocalFree(argv);
    }
    EXPECT_EQ(run_value("a", L"C:\\p.exe", {"--autostart"}).data, L"\"C:\\p.exe\" --autostart");
}

}  // namespace
}  // namespace dravlen::fw::win32
