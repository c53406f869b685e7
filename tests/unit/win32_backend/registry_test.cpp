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

// Launch at login against Windows' real Run and approval keys, under a name of the test's own.
class LaunchAtLoginTest : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    void clear() {
        for (const wchar_t* key : {kRunKey, kRunApprovalKey}) {
            HKEY k = nullptr;
            if (::RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) continue;
            ::RegDeleteValueW(k, name_.c_str());
            ::RegCloseKey(k);
        }
    }
    void set_approval(DWORD type, const std::vector<BYTE>& data) {
        HKEY k = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kRunApprovalKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k,
                                    nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(k, name_.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
        ::RegCloseKey(k);
    }
    bool exists(const wchar_t* key) {
        return ::RegGetValueW(HKEY_CURRENT_USER, key, name_.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
               ERROR_SUCCESS;
    }
    RegistryValue run() const { return {kRunKey, name_, L"\"C:\\DravlenTest\\absent.exe\" --autostart"}; }
    const std::wstring name_ = L"DravlenTest" + std::to_wstring(::GetCurrentProcessId());
};

std::vector<BYTE> record(BYTE flag) {
    std::vector<BYTE> bytes(12, 0);
    bytes[0] = flag;
    return bytes;
}

TEST_F(LaunchAtLoginTest, OnOnlyWhenTheRunValueExistsAndWindowsHasNotMarkedItDisabled) {
    struct Mark {
        const char* what;
        bool present;
        DWORD type;
        std::vector<BYTE> data;
        bool enabled;
    };
    const BYTE text[] = {'0', 0, '3', 0, 0, 0};
    const std::vector<Mark> marks = {
        {"no mark", false, REG_NONE, {}, true},
        {"enabled 0x02", true, REG_BINARY, record(0x02), true},
        {"enabled 0x06", true, REG_BINARY, record(0x06), true},
        {"disabled 0x03", true, REG_BINARY, record(0x03), false},
        {"disabled 0x07", true, REG_BINARY, record(0x07), false},
        {"disabled, longer record", true, REG_BINARY,
         [] {
             auto longer = record(0x03);
             longer.resize(40, 0x11);
             return longer;
         }(),
         false},
        // Windows starts the entry when the mark is not its 12-byte binary record.
        {"empty binary", true, REG_BINARY, {}, true},
        {"short binary", true, REG_BINARY, {0x03, 0, 0}, true},
        {"DWORD 3", true, REG_DWORD, {0x03, 0, 0, 0}, true},
        {"string", true, REG_SZ, std::vector<BYTE>(std::begin(text), std::end(text)), true},
        {"record typed as string", true, REG_SZ, record(0x03), true},
    };
    for (bool run_present : {true, false}) {
        for (const auto& mark : marks) {
            SCOPED_TRACE(std::string(mark.what) + (run_present ? ", Run value present" : ", no Run value"));
            clear();
            if (run_present) {
                ASSERT_TRUE(write_user_string(run()));
            }
            if (mark.present) {
                ASSERT_NO_FATAL_FAILURE(set_approval(mark.type, mark.data));
            }
            auto on = launch_at_login_on(name_);
            ASSERT_TRUE(on) << on.error();
            EXPECT_EQ(*on, run_present && mark.enabled);

            // Turning it on from the menu wins over any mark; turning it off leaves nothing behind.
            ASSERT_TRUE(turn_launch_at_login_on(run()));
            auto after_on = launch_at_login_on(name_);
            ASSERT_TRUE(after_on) << after_on.error();
            EXPECT_TRUE(*after_on);
            auto command = read_user_string(kRunKey, name_);
            ASSERT_TRUE(command && command->has_value());
            EXPECT_EQ(**command, run().data);

            ASSERT_TRUE(turn_launch_at_login_off(name_));
            auto after_off = launch_at_login_on(name_);
            ASSERT_TRUE(after_off) << after_off.error();
            EXPECT_FALSE(*after_off);
            EXPECT_FALSE(exists(kRunKey));
            EXPECT_FALSE(exists(kRunApprovalKey));
            // Off twice, or with no approval key at all, is still off.
            EXPECT_TRUE(turn_launch_at_login_off(name_));
        }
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

}  // namespace
}  // namespace dravlen::fw::win32
