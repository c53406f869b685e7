// What the system's proxy answer means for a connection, on every system alike. The answers are
// in the forms the systems give them: GIO's resolvers return URIs with "direct://" for no proxy
// (GProxyResolver, g_proxy_resolver_lookup, GLib reference), WinHTTP and Internet Options return
// "[scheme=]server[:port]" lists (WINHTTP_PROXY_INFO and "Proxy Settings" in the WinHTTP
// documentation on learn.microsoft.com).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/net/proxy_route.hpp"

namespace {

using dravlen::fw::Error;
using dravlen::fw::Result;
using dravlen::fw::success;
using dravlen::fw::net::Hop;
using dravlen::fw::net::hops_for;
using dravlen::fw::net::reach;

const std::string kHost = "wb.example";
constexpr uint16_t kPort = 443;
const Hop kDirect{kHost, kPort, ""};

TEST(ProxyRoute, SystemAnswersBecomeHopsInOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> answer;
        std::vector<Hop> hops;
    };
    const Case cases[] = {
        {"no proxy", {"direct://"}, {kDirect}},
        {"no answer at all", {}, {kDirect}},
        {"an http proxy", {"http://proxy.corp:3128"}, {{"proxy.corp", 3128, "http://proxy.corp:3128"}}},
        {"the scheme's port when none is written", {"http://proxy.corp"}, {{"proxy.corp", 80, "http://proxy.corp:80"}}},
        {"an https proxy", {"HTTPS://Proxy.Corp"}, {{"proxy.corp", 443, "https://proxy.corp:443"}}},
        {"socks without a version is socks 5", {"socks://s:1081"}, {{"s", 1081, "socks5://s:1081"}}},
        {"socks 4 without a port", {"socks4://s"}, {{"s", 1080, "socks4://s:1080"}}},
        {"an IPv6 proxy keeps its brackets", {"http://[fd00::1]:8080"}, {{"[fd00::1]", 8080, "http://[fd00::1]:8080"}}},
        {"credentials are kept apart from the address",
         {"http://u%40corp:s%3Acret@p:3128"},
         {{"p", 3128, "http://p:3128", "u%40corp:s%3Acret"}}},
        {"a user name alone", {"socks5://u@s:1"}, {{"s", 1, "socks5://s:1", "u"}}},
        {"several candidates, then direct, in the system's order",
         {"http://a:1", "socks5://b:2", "direct://"},
         {{"a", 1, "http://a:1"}, {"b", 2, "socks5://b:2"}, kDirect}},
        {"unusable entries are passed over",
         {"ftp://f:21", "not a uri", "http://", "http://p:0", "http://p:3128/path", "http://ok:9"},
         {{"ok", 9, "http://ok:9"}}},
        {"nothing usable means direct", {"ftp://f:21", "gopher://g"}, {kDirect}},
        {"a repeat is tried once",
         {"http://p:1", "HTTP://P:1", "direct://", "DIRECT://"},
         {{"p", 1, "http://p:1"}, kDirect}},
    };
    for (const auto& c : cases) EXPECT_EQ(hops_for(c.answer, kHost, kPort), c.hops) << c.name;
}

TEST(ProxyRoute, ReachTriesEachHopUntilOneStandsAndNamesTheLastFailure) {
    const std::vector<Hop> hops{{"a", 1, "http://a:1"}, {"b", 2, "socks5://b:2"}, kDirect};
    struct Case {
        const char* name;
        std::vector<std::string> standing;  // "host:port" that accept
        std::vector<std::string> tried;
        std::string error;  // empty: success
    };
    const Case cases[] = {
        {"the first proxy answers", {"a:1"}, {"a:1"}, ""},
        {"fail-over to the second", {"b:2"}, {"a:1", "b:2"}, ""},
        {"direct as the last resort", {"wb.example:443"}, {"a:1", "b:2", "wb.example:443"}, ""},
        {"nothing answers", {}, {"a:1", "b:2", "wb.example:443"}, "refused wb.example"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> tried;
        auto result = reach(hops, [&](const std::string& host, uint16_t port) -> Result<void> {
            const std::string at = host + ":" + std::to_string(port);
            tried.push_back(at);
            if (std::find(c.standing.begin(), c.standing.end(), at) != c.standing.end()) return success();
            return Error{"refused " + host};
        });
        EXPECT_EQ(tried, c.tried) << c.name;
        EXPECT_EQ(result.ok(), c.error.empty()) << c.name;
        if (!result.ok()) {
            EXPECT_EQ(result.error(), c.error) << c.name;
        }
    }
    auto via_proxy = reach({{"a", 1, "http://a:1"}},
                           [](const std::string&, uint16_t) -> Result<void> { return Error{"Connection refused"}; });
    ASSERT_FALSE(via_proxy.ok());
    EXPECT_EQ(via_proxy.error(), "proxy http://a:1: Connection refused") << "a proxy that refuses says so";
}

TEST(ProxyRoute, WindowsListsNameTheProxiesForTheUrlsScheme) {
    using dravlen::fw::net::proxies_from_windows_list;
    struct Case {
        const char* name;
        const char* list;
        const char* scheme;
        std::vector<std::string> proxies;
    };
    const Case cases[] = {
        {"empty", "", "https", {"direct://"}},
        {"one proxy for everything", "proxy:8080", "https", {"http://proxy:8080"}},
        {"a list with both separators", "a:1; b:2 c:3", "http", {"http://a:1", "http://b:2", "http://c:3"}},
        {"per scheme: the url's own first", "http=h:80;https=s:443;x:9", "https", {"http://s:443", "http://x:9"}},
        {"per scheme: another scheme's proxy is not used", "http=h:80", "https", {"direct://"}},
        {"socks applies to every scheme, as version 4", "socks=s:1080", "https", {"socks4://s:1080"}},
        {"a scheme written in the entry is kept", "https=https://s:443", "https", {"https://s:443"}},
        {"the scheme names compare without case", "HTTPS=s:1", "https", {"http://s:1"}},
        {"a script's direct fall-back", "p:3128; DIRECT", "https", {"http://p:3128", "direct://"}},
    };
    for (const auto& c : cases) EXPECT_EQ(proxies_from_windows_list(c.list, c.scheme), c.proxies) << c.name;
    // Read through hops_for, a WinHTTP proxy without a port is an http proxy on 80, as WinHTTP has it.
    EXPECT_EQ(hops_for(proxies_from_windows_list("p", "https"), kHost, kPort),
              (std::vector<Hop>{{"p", 80, "http://p:80"}}));
}

TEST(ProxyRoute, BypassListsAndLoopback) {
    using dravlen::fw::net::bypasses_proxy;
    struct Case {
        const char* list;
        const char* host;
        bool bypassed;
    };
    const Case cases[] = {
        {"", "wb.example", false},
        {"", "127.0.0.1", true},
        {"", "localhost", true},
        {"", "[::1]", true},
        {"", "127.example", false},
        {"<local>", "intranet", true},
        {"<local>", "wb.example", false},
        {"*.example", "wb.example", true},
        {"*.EXAMPLE", "WB.example", true},
        {"*.example", "example", false},
        {"a.test; *.corp, wb.*", "wb.example", true},
        {"https://wb.example:443", "wb.example", true},
        {"10.*", "10.1.2.3", true},
        {"[fd00::1]:443", "[fd00::1]", true},
        {"wb.example.evil", "wb.example", false},
    };
    for (const auto& c : cases) EXPECT_EQ(bypasses_proxy(c.list, c.host), c.bypassed) << c.list << " / " << c.host;
}

}  // namespace
