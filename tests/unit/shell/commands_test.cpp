// The command surface as pages reach it: through the bridge, with the capability check in front.

#include <gtest/gtest.h>

#include "shell_fixture.hpp"
#include "framework/core/url/url.hpp"
#include "src/commands/badge.hpp"
#include "src/commands/selection.hpp"
#include "src/common/regions.hpp"
#include "src/common/shell_state.hpp"

namespace dravlen::shell {
namespace {

using testing::read_text;
using testing::ShellTest;
using testing::write_text;

// Adds nothing to the fixture; it gives these tests their own suite name. Platform settings and
// stored files are prepared before start() where the shell has to find them as it comes up.
class Commands : public ShellTest {};

TEST_F(Commands, FirstRunConfigInFixedOrder) {
    platform.languages = {"ZH-TW", "en-US"};
    start();
    auto config = call("get_shell_config");
    ASSERT_TRUE(config.ok()) << config.error();
    // With one built-in region it is selected before any choice; with more, nothing is.
    auto regions = region_list();
    // The expected text is put together from the build's own region list and compared with the
    // dumped JSON, so the order of the members is checked along with their values. "zh" is true
    // because the first language is "ZH-TW", whatever its case.
    std::string listed;
    for (const auto& r : regions) listed += std::string(listed.empty() ? "" : ",") + to_json(r).dump();
    std::string selected = regions.size() == 1 ? "\"" + regions[0].id + "\"" : "null";
    EXPECT_EQ(config->dump(), "{\"regions\":[" + listed + "],\"region\":" + selected +
                                  ",\"default_region\":null,\"version\":\"1.0.0\",\"zh\":true}");
    // Asking for the configuration only reads; a settings file appears once a choice is made.
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST(RegionList, ProductBuildHasTheOneRegionIntl) {
    // A build with other regions skips this test, since the text below fits the product's list
    // only.
    if (std::string_view(build::kRegions[0].url) != "https://app.dravlen.com") GTEST_SKIP() << "a test variant";
    auto regions = region_list();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(to_json(regions[0]).dump(), R"({"id":"intl","url":"https://app.dravlen.com"})");
}

TEST_F(Commands, StoredIdNotInTheListSelectsNothing) {
    write_text(settings_file(), R"({"region":"xx"})");
    start();
    auto config = call("get_shell_config");
    ASSERT_TRUE(config.ok());
    // A stored id that is not in the list counts as no selection even when there is just one
    // region: the automatic selection of a single region applies when nothing is stored. Both
    // commands that need a region then stop with the same message.
    EXPECT_TRUE((*config)["region"].is_null());
    for (const char* command : {"probe_workbench", "open_workbench"}) {
        auto r = call(command);
        ASSERT_FALSE(r.ok()) << command;
        EXPECT_EQ(r.error(), "no region selected") << command;
    }
}

TEST_F(Commands, ChooseRegionStoresTheSeventeenByteFile) {
    start();
    auto chosen = call("choose_region", {{"region", "intl"}});
    ASSERT_TRUE(chosen.ok()) << chosen.error();
    EXPECT_TRUE(chosen->is_null());
    // Compact JSON with no spaces and no final newline: 1 + 8 + 1 + 6 + 1 = 17 bytes.
    EXPECT_EQ(read_text(settings_file()), R"({"region":"intl"})");
}

TEST_F(Commands, ChooseRegionRefusesUnknownIdsWithoutTouchingTheFile) {
    write_text(settings_file(), R"({"region":"intl","keep":1})");
    start();
    // Ids have to match exactly: empty, unknown, in another case and with a trailing space are all
    // refused, and the message repeats the id as it was given.
    for (const char* id : {"", "xx", "INTL", "intl "}) {
        auto r = call("choose_region", {{"region", id}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), std::string("unknown region: ") + id);
    }
    // The extra member "keep" would show a rewrite even if the region came out the same, so the
    // refusal has to come before anything is saved.
    EXPECT_EQ(read_text(settings_file()), R"({"region":"intl","keep":1})");
}

TEST_F(Commands, FailedSaveReportsTheErrorButKeepsTheChoiceForThisRun) {
    write_text(settings_file(), R"({"region":"cn"})");
    start();
    // Replace the settings file by a folder: the write must fail, for root as well.
    std::filesystem::remove(settings_file());
    // The inner folder keeps the outer one from being empty, so it cannot be removed in one step
    // to make room for the file.
    std::filesystem::create_directories(settings_file() / "x");
    auto r = call("choose_region", {{"region", "intl"}});
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
    // The selection in memory changes although saving failed: the answer is "intl", not the "cn"
    // read at start.
    EXPECT_EQ((*call("get_shell_config"))["region"], "intl");
}

TEST_F(Commands, WithoutAConfigFolderAChoiceLastsForTheRun) {
    // With no folder to save to, choosing a region succeeds, unlike the failed write above; the
    // choice is held in memory only.
    platform.config_root.reset();
    start();
    EXPECT_TRUE(call("choose_region", {{"region", "intl"}}).ok());
    EXPECT_EQ((*call("get_shell_config"))["region"], "intl");
}

TEST_F(Commands, PendingDeepLinkIsHandedOutOnce) {
    start();
    auto state = app->state().get<ShellState>();
    ASSERT_TRUE(state);
    // The link is placed straight into the shared state, as if one had arrived before the page
    // asked. The calls below come from the workbench page, because the local page is not granted
    // this command.
    state->pending_deep_link = "dravlen://chat/42";
    auto first = call("take_pending_deep_link", fw::Json::object(), workbench_page());
    auto second = call("take_pending_deep_link", fw::Json::object(), workbench_page());
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, "dravlen://chat/42");
    // The first call empties the pending link, so a page that loads again does not open the same
    // link twice.
    EXPECT_TRUE(second->is_null());
}

TEST_F(Commands, OpenWorkbenchNavigatesMainToTheSerialisedRegionUrl) {
    write_text(settings_file(), R"({"region":"intl"})");
    start();
    // Clears what start() recorded, so the list checked below holds only what the command did.
    main_window().calls.clear();
    ASSERT_TRUE(call("open_workbench").ok());
    EXPECT_EQ(main_window().current_url, std::string(build::kRegions[0].url) + "/");
    EXPECT_EQ(main_window().calls, std::vector<std::string>{"navigate"}) << "nothing but the navigation";
}

// The local page's response names the workbench it is about to reach, so the engine can connect
// while the page loads; nothing is named when no region is selected or the page opens on the picker.
TEST_F(Commands, LocalPageNamesTheSelectedWorkbenchForAnEarlyConnection) {
    // The picker can only open when there is more than one region, so this decides what "pick=1"
    // does to the header in the cases below.
    const bool choice = region_list().size() > 1;
    // Returns the Link header of a served page, "" when it has none, and "error" when the request
    // fails, so that a failed request cannot pass for a page without a hint.
    auto link_of = [&](const std::string& url) -> std::string {
        auto served = main_window().sink.on_asset_request(url);
        EXPECT_TRUE(served.ok()) << url;
        if (!served) return "error";
        auto found = served->headers.find("Link");
        return found == served->headers.end() ? "" : found->second;
    };
    const std::string hint = "<" + fw::url::parse(build::kRegions[0].url)->origin() + ">; rel=preconnect";

    write_text(settings_file(), R"({"region":"xx"})");
    start();
    EXPECT_EQ(link_of(local_page()), "") << "a stored id the list lacks selects nothing";

    // The choice takes effect on the next request, without a restart.
    ASSERT_TRUE(call("choose_region", {{"region", "intl"}}).ok());
    const std::string own = std::string(build::kAssetOrigin);
    struct Case {
        std::string url;
        std::string link;
    } cases[] = {
        {own + "/index.html", hint},
        {own + "/", hint},
        {own + "/index.html?pick=0", hint},
        {own + "/index.html?x=1&pick=1", choice ? "" : hint},
        {own + "/index.html?pick=1&pick=0", choice ? "" : hint},  // the first "pick" is the one read
        {own + "/index.html?pick=0&pick=1", hint},
        {own + "/app.js", ""},  // a script is not a document
    };
    for (const auto& c : cases) EXPECT_EQ(link_of(c.url), c.link) << c.url;
}

TEST_F(Commands, ArgumentConversionIsStrict) {
    start();
    struct Case {
        const char* args;
        bool ok;
    } cases[] = {
        {R"({"count":0})", true},          {R"({"count":4294967295})", true}, {R"({"count":3.5})", false},
        {R"({"count":-1})", false},        {R"({"count":4294967296})", false}, {R"({"count":1e3})", false},
        {R"({"count":3.0})", false},       {R"({"count":"3"})", false},       {R"({"count":true})", false},
        {R"({"count":null})", false},      {R"({})", false},                  {R"([3])", false},
    };
    for (const auto& c : cases) {
        auto r = call("set_badge", fw::Json::parse(c.args), workbench_page());
        EXPECT_EQ(r.ok(), c.ok) << c.args << (r.ok() ? "" : " -> " + r.error());
    }
    auto r = call("choose_region", {{"region", 5}});
    ASSERT_FALSE(r.ok());
    // A value of the wrong type has to be reported with the name of its argument; the rest of the
    // wording is left open.
    EXPECT_NE(r.error().find("region"), std::string::npos);
}

TEST_F(Commands, UnknownCommandGetsTheBridgeError) {
    start();
    // One letter more than a real command, so names are matched in full and not by their
    // beginning.
    auto r = call("get_shell_configs");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unknown command: get_shell_configs");
}

// Zero gives the bare name, 1 to 99 show the number, and from 100 on the texts stay at "99+". The
// title has no words in it and is the same in both languages.
TEST(Badge, LabelsAndTexts) {
    struct Case {
        uint32_t count;
        const char* tooltip_en;
        const char* tooltip_zh;
        const char* title;
    } cases[] = {
        {0, "DRAVLEN", "DRAVLEN", "DRAVLEN"},
        {1, "DRAVLEN \u00B7 1 unread", "DRAVLEN \u00B7 1 \u6761\u672A\u8BFB", "(1) DRAVLEN"},
        {99, "DRAVLEN \u00B7 99 unread", "DRAVLEN \u00B7 99 \u6761\u672A\u8BFB", "(99) DRAVLEN"},
        {100, "DRAVLEN \u00B7 99+ unread", "DRAVLEN \u00B7 99+ \u6761\u672A\u8BFB", "(99+) DRAVLEN"},
        {4294967295u, "DRAVLEN \u00B7 99+ unread", "DRAVLEN \u00B7 99+ \u6761\u672A\u8BFB", "(99+) DRAVLEN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(badge_tooltip(c.count, false), c.tooltip_en);
        EXPECT_EQ(badge_tooltip(c.count, true), c.tooltip_zh);
        EXPECT_EQ(badge_title(c.count), c.title);
    }
}

TEST_F(Commands, BadgeSetsTooltipTitleAndDotThenClearsThem) {
    platform.languages = {"zh-CN"};
    start();
    ASSERT_TRUE(call("set_badge", {{"count", 5}}, workbench_page()).ok());
    EXPECT_EQ(main_tray()->tooltip, "DRAVLEN \u00B7 5 \u6761\u672A\u8BFB");
    EXPECT_EQ(main_window().title, "(5) DRAVLEN");
    ASSERT_TRUE(main_window().overlay.has_value());
    // The dot is handed over as raw RGBA: 32 by 32 pixels of 4 bytes, 4096 in all.
    EXPECT_EQ(main_window().overlay->size(), 32u * 32u * 4u);
    EXPECT_EQ(main_window().overlay_description, "5 \u6761\u672A\u8BFB");
    EXPECT_EQ(main_window().badge_count, 5u);
    // The count behind the dot is the real one; only the texts stop at 99+.
    ASSERT_TRUE(call("set_badge", {{"count", 250}}, workbench_page()).ok());
    EXPECT_EQ(main_window().badge_count, 250u);
    EXPECT_EQ(main_window().overlay_description, "99+ \u6761\u672A\u8BFB");
    // Zero takes the overlay and the count away entirely; a count still present with the value 0
    // would fail below.
    ASSERT_TRUE(call("set_badge", {{"count", 0}}, workbench_page()).ok());
    EXPECT_EQ(main_tray()->tooltip, "DRAVLEN");
    EXPECT_EQ(main_window().title, "DRAVLEN");
    EXPECT_FALSE(main_window().overlay.has_value());
    EXPECT_EQ(main_window().overlay_description, "");
    EXPECT_FALSE(main_window().badge_count.has_value());
}

TEST_F(Commands, BadgeIgnoresPlatformFailures) {
    start();
    main_tray()->fail_tooltip = true;
    // The tooltip and the three window calls are all made to fail, yet the command still answers
    // null: the badge is a convenience, and the page gets no error for it.
    main_window().failing = {"set_title", "set_overlay_icon", "set_badge_count"};
    auto r = call("set_badge", {{"count", 3}}, workbench_page());
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->is_null());
}

// The first language has to begin with "zh" in any case, followed by the end of the text or a
// separator such as "-", "_" or "@". A further letter or digit makes it another tag, so "zha" and
// "zh1" are not matched. An empty list gives false.
TEST(Selection, IsZhLooksAtTheFirstLanguageOnly) {
    struct Case {
        std::vector<std::string> languages;
        bool zh;
    } cases[] = {
        {{}, false},           {{"zh-CN"}, true},         {{"ZH-TW"}, true},
        {{"zh"}, true},        {{"en-US", "zh-CN"}, false}, {{"z"}, false},
        {{"zh_CN.UTF-8"}, true}, {{"zh-Hant-TW"}, true},   {{"Zh_tw"}, true},
        {{"zh@pinyin"}, true},   {{"zha"}, false},         {{"zha-CN"}, false},  // Zhuang
        {{"zhx"}, false},        {{"zh1"}, false},         {{""}, false},        {{"-zh"}, false},
    };
    // The list may be empty, so the message tests for that before it reads element 0.
    for (const auto& c : cases) EXPECT_EQ(is_zh(c.languages), c.zh) << (c.languages.empty() ? "" : c.languages[0]);
}

}  // namespace
}  // namespace dravlen::shell
