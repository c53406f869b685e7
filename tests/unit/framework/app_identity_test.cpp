// The names the system knows the program by are checked once, when the application is built; the
// backends take them as they are, so whatever passes here must be safe as a file name on Linux
// and as a folder, mutex, pipe and registry name on Windows.

#include "framework/core/base/app_id.hpp"

#include <gtest/gtest.h>

#include <string>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/facilities/deep_link.hpp"
#include "framework/core/facilities/single_instance.hpp"

namespace dravlen::fw {
namespace {

TEST(AppIdentity, ApplicationIdsAreOnePlainNameOnEverySystem) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {"com.dravlen.desktop", true},
        {"dravlen", true},
        {"a-b_c", true},
        {"\xe4\xb8\xad", true},                    // 中: any well-formed text
        {"com.example", true},                     // "com" only as a whole name is a device
        {"console", true},
        {"com10", true},
        {std::string(kMaxAppIdBytes, 'a'), true},
        {std::string(kMaxAppIdBytes + 1, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../escape", false},
        {"a\\b", false},
        {"c:", false},
        {"a*", false},
        {"a?", false},
        {"a\"b", false},
        {"a<b", false},
        {"a>b", false},
        {"a|b", false},
        {"tab\tid", false},
        {"new\nline", false},
        {"del\x7f", false},
        {std::string("nul\0byte", 8), false},
        {"dot.", false},
        {"space ", false},
        {"\xff", false},                           // not UTF-8
        {"\xc0\xaf", false},                       // overlong "/"
        {"CON", false},
        {"nul", false},
        {"Aux.desktop", false},
        {"com1", false},
        {"LPT9.x", false},
        {"com\xc2\xb9", false},                    // COM¹ counts as a device too
    };
    for (const auto& c : cases) {
        auto checked = check_app_id(c.id);
        EXPECT_EQ(checked.ok(), c.valid) << '"' << c.id << '"';
        if (!checked.ok()) {
            EXPECT_NE(checked.error().find("application id"), std::string::npos) << checked.error();
        }
    }
}

TEST(AppIdentity, OwnLinkSchemesAreLowerCaseUrlSchemesNobodyElseHandles) {
    struct Case {
        std::string scheme;
        bool valid;
    };
    const Case cases[] = {
        {"dravlen", true},     {"dravlen-beta", true}, {"x+y.z", true},   {"a1", true},
        {"", false},           {"1abc", false},        {"a b", false},    {"dr/avlen", false},
        {"x-scheme;rm", false}, {"caf\xc3\xa9", false}, {"Dravlen", false}, {"dravlen-Beta", false},
        {"dravlen.", false},   {"dravlen:", false},    {"a\\b", false},   {std::string(65, 'a'), false},
        {"http", false},       {"https", false},       {"mailto", false}, {"tel", false},
        {"file", false},       {"ftp", false},         {"ws", false},     {"wss", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check_own_link_scheme(c.scheme).ok(), c.valid) << '"' << c.scheme << '"';
    EXPECT_TRUE(check_own_link_scheme(std::string(64, 'a')));
}

// A program whose names fail does not get built, and nothing of it reaches the platform first:
// the single-instance guard, registered first, has not claimed anything.
TEST(AppIdentity, TheBuilderRefusesBadNamesBeforeAnyFacilityStarts) {
    struct Case {
        std::string id;
        std::vector<std::string> schemes;
        const char* says;   // empty: builds
    };
    const Case cases[] = {
        {"com.example.test", {"example"}, ""},
        {"com.example.test", {}, ""},
        {"", {"example"}, "application id is empty"},
        {"a\\b", {"example"}, "\"a\\b\""},
        {"NUL", {"example"}, "device"},
        {"trailing.", {"example"}, "ends with a dot"},
        {"com.example.test", {"example", "Example"}, "deep-link: the link scheme \"Example\""},
        {"com.example.test", {"https"}, "\"https\""},
        {"com.example.test", {""}, "empty"},
    };
    for (const auto& c : cases) {
        fake::FakePlatform platform;
        AppBuilder builder;
        builder.facility(std::make_unique<SingleInstanceFacility>(
            [](App&, const std::vector<std::string>&, const std::string&) {}));
        builder.facility(std::make_unique<DeepLinkFacility>(c.schemes));
        AppContext context;
        context.package.identifier = c.id;
        auto built = builder.build(platform, context);
        const std::string says = c.says;
        EXPECT_EQ(built.ok(), says.empty()) << c.id;
        if (!built.ok()) {
            EXPECT_NE(built.error().find(says), std::string::npos) << built.error();
        }
        EXPECT_EQ(static_cast<bool>(platform.second_launch), says.empty()) << c.id << ": the guard ran";
    }
}

}  // namespace
}  // namespace dravlen::fw
