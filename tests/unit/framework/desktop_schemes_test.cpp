// One list of schemes for the desktop's handlers: the opener's default scope, the navigation rule
// and the page's link click rule all take theirs from it.

#include "framework/core/base/desktop_schemes.hpp"

#include <gtest/gtest.h>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/bridge/page/page_scripts.hpp"
#include "framework/core/facilities/opener.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {
namespace {

TEST(DesktopSchemes, TheOpenerScopeAdmitsExactlyTheListedSchemes) {
    const auto scope = desktop_handler_patterns();
    struct Case {
        const char* url;
        bool handed;
    } cases[] = {
        {"https://example.com/a?b#c", true}, {"HTTP://EXAMPLE.COM", true},    {"mailto:someone@example.com", true},
        {"tel:+49301234567", true},          {"file:///etc/passwd", false},    {"javascript:alert(1)", false},
        {"ftp://example.com/x", false},      {"dravlen://open/x", false},      {"data:text/html,x", false},
        {"smb://server/share", false},       {"mailtox:someone", false},       {"httpx://example.com", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_in_scope(c.url, scope), c.handed) << c.url;
        auto parsed = url::parse(c.url);
        ASSERT_TRUE(parsed) << c.url;
        EXPECT_EQ(is_desktop_handler_scheme(parsed->scheme), c.handed) << c.url;
    }
}

// Every way an address leaves for the desktop ends in open_on_desktop, and the backends open what
// they are given: what reaches the platform is decided here, on the text the URL parser makes of
// the input, and the platform is handed that serialised form, never the raw text.
TEST(DesktopSchemes, OnlyWebMailAndPhoneAddressesReachThePlatformInTheirParsedForm) {
    struct Case {
        std::string input;
        const char* handed;   // nullptr: refused, the platform is not asked
    };
    const Case cases[] = {
        {"https://example.com/a?b#c", "https://example.com/a?b#c"},
        {"HTTPS://Example.COM", "https://example.com/"},
        {"HtTp://example.com:80/x", "http://example.com/x"},
        {"  \x01\x1f https://example.com/lead", "https://example.com/lead"},   // stripped by the parser
        {"https://exa\tmple.com/\n", "https://example.com/"},
        {"http:example.com", "http://example.com/"},                              // the host is still there
        {"MailTo:someone@example.com", "mailto:someone@example.com"},
        {"TEL:+49301234567", "tel:+49301234567"},
        {"http:", nullptr},
        {"http://", nullptr},
        {"https:///", nullptr},
        {"file:///etc/passwd", nullptr},
        {"FILE:///C:/Windows/System32/calc.exe", nullptr},
        {"javascript:alert(1)", nullptr},
        {"java\tscript:alert(1)", nullptr},
        {"\x0b\x0c javascript:alert(1)", nullptr},
        {"ms-settings:display", nullptr},
        {"ms-msdt:/id PCWDiagnostic", nullptr},
        {"search-ms:query=x", nullptr},
        {"shell:startup", nullptr},
        {"vbscript:msgbox(1)", nullptr},
        {"data:text/html,<script>1</script>", nullptr},
        {"dravlen://open/x", nullptr},
        {"\\\\server\\share\\x.exe", nullptr},
        {"C:\\Windows\\notepad.exe", nullptr},
        {"/usr/bin/xterm", nullptr},
        {"", nullptr},
        {"not a url", nullptr},
    };
    for (const auto& c : cases) {
        fake::FakePlatform platform;
        auto opened = open_on_desktop(platform, c.input);
        EXPECT_EQ(opened.ok(), c.handed != nullptr) << c.input;
        if (c.handed != nullptr) {
            EXPECT_EQ(platform.opened_urls, std::vector<std::string>{c.handed}) << c.input;
        } else {
            EXPECT_TRUE(platform.opened_urls.empty()) << c.input << " reached the platform";
        }
    }
}

TEST(DesktopSchemes, APlatformThatCannotOpenAnAddressSaysSo) {
    fake::FakePlatform platform;
    platform.fail_open_url = true;
    EXPECT_FALSE(open_on_desktop(platform, "https://example.com/"));
}

TEST(DesktopSchemes, ThePageLinkRuleIsHandedTheSameList) {
    std::string script = page::link_opener_script();
    EXPECT_EQ(script.find("@desktop-schemes@"), std::string::npos) << "the placeholder was not filled in";
    EXPECT_NE(script.find("var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];"), std::string::npos);
}

}  // namespace
}  // namespace dravlen::fw
