// Which page may call which command, and the per-region copies of the remote capability.

#include <gtest/gtest.h>

#include "framework/core/capabilities/registry.hpp"
#include "framework/core/facilities/opener.hpp"
#include "shell_fixture.hpp"
#include "src/common/labels.hpp"
#include "src/common/regions.hpp"
#include "src/navigation/region_capabilities.hpp"

namespace dravlen::shell {
namespace {

// The shell's own commands first.
const std::vector<std::string> kCommands = {"get_shell_config",    "choose_region", "probe_workbench",
                                            "open_workbench",      "set_badge",     "take_pending_deep_link",
                                            "wait_to_reconnect",   "event:listen",  "opener:open_url",
                                            "notification:notify", "os:platform"};

// Builds the registry that most tests here query: the asset scheme and host tell it which pages
// are local, and the two built-in capability texts hold the grants. The loop depends on the order
// of kCommands. Indices 0 to 6 are the shell's own commands, so another one has to be placed
// before "event:listen" and the bound 7 raised with it.
fw::CapabilityRegistry built_in_registry() {
    fw::CapabilityRegistry registry{std::string(build::kAssetScheme), std::string(build::kAssetHost)};
    for (int i = 0; i < 7; ++i) registry.declare_command(kCommands[static_cast<size_t>(i)]);
    EXPECT_TRUE(registry.add_json(build::kCapabilityLocal).ok());
    EXPECT_TRUE(registry.add_json(build::kCapabilityRemote).ok());
    return registry;
}

// Asks the registry about each name in kCommands and keeps those it allows. The result follows the
// order of kCommands, and vectors compare in order, so an expected set has to list its names in
// that same order.
std::vector<std::string> allowed(const fw::CapabilityRegistry& registry, std::string_view window, const std::string& url) {
    std::vector<std::string> out;
    for (const auto& c : kCommands) {
        if (registry.check(c, window, url).allowed) out.push_back(c);
    }
    return out;
}

TEST(CapabilityMatrix, EachPageGetsExactlyItsCommands) {
    auto registry = built_in_registry();
    const std::string local = std::string(build::kAssetOrigin);
    const std::string workbench = region_list().front().url;
    using V = std::vector<std::string>;
    // The two sets share no command, and together their 5 and 6 names make up the 11 in kCommands.
    // The local page can pick and open a region but not set the badge; the workbench page is the
    // reverse.
    const V local_set = {"get_shell_config", "choose_region", "probe_workbench", "open_workbench", "wait_to_reconnect"};
    const V remote_set = {"set_badge",       "take_pending_deep_link", "event:listen",
                          "opener:open_url", "notification:notify",    "os:platform"};
    struct Case {
        std::string_view window;
        std::string url;
        V expected;
    } cases[] = {
        {kMainWindow, local + "/index.html", local_set},
        {kMainWindow, local + "/index.html?pick=1", local_set},
        {kMainWindow, workbench, remote_set},
        {kMainWindow, workbench + "/deep/path?q=1#f", remote_set},
        {"other", local + "/index.html", {}},
        {"other", workbench + "/", {}},
        // The asset host under another scheme or port is a network page, not ours.
        {kMainWindow, "https://" + std::string(build::kAssetHost) + "/index.html", {}},
        {kMainWindow, std::string(build::kAssetOrigin) + ":8080/index.html", {}},
        {kMainWindow, std::string(build::kAssetOrigin) + ".example.com/index.html", {}},
        {kMainWindow, "https://evil.example/index.html", {}},
        {kMainWindow, "https://app.dravlen.com.evil.example/", {}},
        {kMainWindow, "about:blank", {}},
        {kMainWindow, "data:text/html,x", {}},
        {kMainWindow, "not a url", {}},
    };
    // Whole lists are compared, so a command granted by mistake fails the case just as a missing
    // one does. An empty expected list means the page may call nothing at all.
    for (const auto& c : cases) EXPECT_EQ(allowed(registry, c.window, c.url), c.expected) << c.window << " " << c.url;
}

TEST(CapabilityMatrix, SameHostOtherSchemeOrPortIsAnotherOrigin) {
    auto registry = built_in_registry();
    auto workbench = fw::url::parse(region_list().front().url);
    ASSERT_TRUE(workbench.ok());
    // The host is taken from the first built-in region, so the test also holds when a build
    // carries another region list.
    std::string host = *workbench->host;
    // Each address keeps the workbench's host and changes the scheme or the port. The command
    // asked for is one the real workbench page may call, so a refusal can only come from the
    // origin.
    for (std::string url : {"http://" + host + "/", "https://" + host + ":8443/", "wss://" + host + "/"}) {
        EXPECT_FALSE(registry.check("set_badge", kMainWindow, url).allowed) << url;
    }
}

TEST(RegionCapabilities, CopiesOnlyForRegionsTheRemoteCapabilityLacks) {
    const std::string primary = region_list().front().url;
    // Of these three, "intl" is covered by the remote capability already and "same" becomes equal
    // to it once trimmed, which leaves "cn" as the one region that needs a copy.
    std::vector<Region> regions = {{"intl", primary}, {"same", primary + "/"}, {"cn", "https://cn.dravlen.example"}};
    // The region list is normalised; the trailing-slash variant arrives already trimmed.
    regions[1].url = normalise_region_url(regions[1].url);
    auto copies = region_capability_copies(build::kCapabilityRemote, regions);
    ASSERT_TRUE(copies.ok());
    // Fatal on a mismatch, because the next statement reads element 0.
    ASSERT_EQ(copies->size(), 1u);
    auto copy = nlohmann::ordered_json::parse((*copies)[0]);
    // The region's id is the last part of the identifier, which keeps copies for different regions
    // apart in the registry.
    EXPECT_EQ(copy["identifier"], "remote-cn");
    EXPECT_FALSE(copy.contains("$schema"));
    EXPECT_EQ(copy["remote"], nlohmann::ordered_json::parse(R"({"urls":["https://cn.dravlen.example"]})"));
    // Apart from the identifier, the address list and the dropped "$schema", the copy has to match
    // its source, so a further region's page gets the same windows and permissions as the first
    // one's.
    auto original = nlohmann::ordered_json::parse(build::kCapabilityRemote);
    for (const char* member : {"description", "local", "windows", "permissions"}) EXPECT_EQ(copy[member], original[member]);

    // The same regions again, now judged by effect: a page below the "cn" address may set the
    // badge, while choosing a region stays with the local page.
    auto registry = built_in_registry();
    ASSERT_TRUE(add_region_capabilities(registry, build::kCapabilityRemote, regions).ok());
    EXPECT_TRUE(registry.check("set_badge", kMainWindow, "https://cn.dravlen.example/app").allowed);
    EXPECT_FALSE(registry.check("choose_region", kMainWindow, "https://cn.dravlen.example/app").allowed);
}

TEST(RegionCapabilities, RemoteEntriesAreNormalisedBeforeComparing) {
    std::string remote = R"({"identifier":"remote","local":false,"windows":["main"],
        "remote":{"urls":[" https://a.example/// ", 7]},"permissions":["allow-set-badge"]})";
    auto copies = region_capability_copies(remote, {{"a", "https://a.example"}});
    ASSERT_TRUE(copies.ok());
    EXPECT_TRUE(copies->empty());
}

TEST(RegionCapabilities, BrokenRemoteTextStopsWithItsMessage) {
    auto copies = region_capability_copies("{not json", {{"a", "https://a.example"}});
    ASSERT_FALSE(copies.ok());
    // The whole message is compared, so it names the file and carries no detail from the JSON
    // parser.
    EXPECT_EQ(copies.error(), "capabilities/remote.json is not valid JSON");
}

TEST(RegionCapabilities, RegistryRefusalFailsTheStep) {
    auto registry = built_in_registry();
    // A second copy under the same identifier is refused by the registry.
    std::vector<Region> twice = {{"cn", "https://cn.example"}, {"cn", "https://cn2.example"}};
    // The two addresses differ, so each region gets its own copy, but the shared id "cn" gives
    // both the identifier "remote-cn".
    auto added = add_region_capabilities(registry, build::kCapabilityRemote, twice);
    ASSERT_FALSE(added.ok());
    EXPECT_NE(added.error().find("remote-cn"), std::string::npos);
}

TEST(OpenerScope, OnlyWebMailAndPhoneAddresses) {
    auto registry = built_in_registry();
    // The scope comes from the grant itself, asked for as the workbench page would, so the cases
    // below test the addresses listed in the built-in capability and not a list written for the
    // test.
    auto scope = registry.check("opener:open_url", kMainWindow, region_list().front().url).scope;
    struct Case {
        const char* url;
        bool in;
    } cases[] = {{"https://example.com/x", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
                 {"tel:+123", true},              {"file:///etc/passwd", false}, {"ftp://x/", false},
                 {"javascript:alert(1)", false},   {"dravlen://x", false},        {"nonsense", false}};
    for (const auto& c : cases) EXPECT_EQ(fw::url_in_scope(c.url, scope), c.in) << c.url;
}

}  // namespace
}  // namespace dravlen::shell
