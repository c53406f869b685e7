// One list of schemes for the desktop's handlers: the opener's default scope, the navigation rule
// and the page's link click rule all take theirs from it.

#include "framework/core/base/desktop_schemes.hpp"

#include <gtest/gtest.h>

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

TEST(DesktopSchemes, ThePageLinkRuleIsHandedTheSameList) {
    std::string script = page::link_opener_script();
    EXPECT_EQ(script.find("@desktop-schemes@"), std::string::npos) << "the placeholder was not filled in";
    EXPECT_NE(script.find("var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];"), std::string::npos);
}

}  // namespace
}  // namespace dravlen::fw
