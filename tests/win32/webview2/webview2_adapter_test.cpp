// The WebView2 adapter in a test window of its own, against the stand-in runtime, with the core's
// real window (navigation rule, capability check, asset table) as its sink. The stand-in plays the
// page; the transcript says what reached the engine.
#include <windows.h>

#include <gtest/gtest.h>

#include <dravlen/build_config.hpp>
#include <memory>
#include <string>

#include <dravlen/local_page.hpp>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/backends/win32/webview2/webview2_content.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/assets/asset_table.hpp"
#include "framework/core/assets/local_asset_policy.hpp"
#include "framework/core/url/url.hpp"
#include "src/commands/reconnect.hpp"
#include "src/navigation/navigation.hpp"
#include "standin_runtime.h"

namespace dravlen::fw::win32 {
namespace {

constexpr const char* kRegion = "https://region.example";
// The scripts below name the program's pages by the address the Windows build serves them at.
static_assert(build::kAssetOrigin == "http://app.invalid");

std::string local_capability() {
    return R"({"identifier":"local","windows":["main"],"local":true,"permissions":["allow-local-cmd"]})";
}
std::string remote_capability() {
    return std::string(R"({"identifier":"remote","windows":["main"],"local":false,"remote":{"urls":[")") + kRegion +
           R"("]},"permissions":["allow-region-cmd","event:allow-listen","web:allow-camera"]})";
}

std::string transcript() {
    std::string out(1 << 16, '\0');
    int n = standin_take_transcript(out.data(), static_cast<int>(out.size()));
    if (n < 0) {
        out.resize(static_cast<std::size_t>(-n));
        n = standin_take_transcript(out.data(), static_cast<int>(out.size()));
    }
    out.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class WebView2Adapter : public ::testing::Test {
protected:
    void SetUp() override {
        AssetTable table(shell::local_page_assets(), local_asset_policy("http://ipc.invalid"));
        AppBuilder builder;
        builder.command("local_cmd", [](CommandContext&) -> Result<Json> { return Json("local"); })
            .command("region_cmd", [](CommandContext&) -> Result<Json> { return Json("region"); });
        AppContext ctx;
        ctx.asset_scheme = std::string(build::kAssetScheme);
        ctx.asset_host = std::string(build::kAssetHost);
        ctx.capabilities = {local_capability(), remote_capability()};
        ctx.assets = [table](std::string_view path) { return table.serve(path); };
        ctx.package.identifier = "com.example.test";
        auto built = builder.build(platform, ctx);
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);

        // The shell's own rule: its pages and the region load, anything else goes to the desktop's
        // handler, a mail or phone address only after the user's own gesture on the top page.
        WindowOptions options;
        options.attrs.label = "main";
        options.attrs.url = app->asset_url("/index.html");
        options.on_navigation = [this](const Navigation& n) { return shell::decide_navigation(platform, origins, n); };
        options.on_new_window = [this](const Navigation& n) { shell::decide_new_window(platform, n); };
        options.download_origins = origins;
        options.on_download_finished = [this](const std::string& saved, const std::string& failure) {
            told.emplace_back(saved, failure);
        };
        options.on_web_engine_failed = [this](const Error& error) { engine_failures.push_back(error); };
        options.on_load_failed = [this](const url::Url& failed) {
            return shell::lost_workbench_page(*app, origins, failed);
        };
        auto window = app->create_window(std::move(options));
        ASSERT_TRUE(window) << window.error();
        sink = *window;

        // Message-only: it needs no display, and the engine only needs a window to belong to.
        hwnd = CreateWindowExW(0, L"STATIC", L"webview2 test window", 0, 0, 0, 640, 480, HWND_MESSAGE,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(hwnd, nullptr) << "the test window cannot be made: " << GetLastError();
        transcript();  // nothing of an earlier test
    }

    void TearDown() override {
        content.reset();
        if (hwnd) DestroyWindow(hwnd);
    }

    Result<std::unique_ptr<WebContent>> make(WebView2Config config = {"http://app.invalid", {}}) {
        WebContentOptions options;
        options.window_label = "main";
        options.first_url = app->asset_url("/index.html");
        options.user_data_folder = std::filesystem::temp_directory_path() / "dravlen-webview2-test";
        return make_webview2_factory(std::move(config))(hwnd, *sink, options);
    }

    // Runs a script, then lets the core's posted work (answers) through.
    std::string play(const std::string& script) {
        standin_run(script.c_str());
        platform.drain();
        return transcript();
    }

    void start() {
        auto made = make();
        ASSERT_TRUE(made) << made.error();
        content = std::move(*made);
        RECT client{0, 0, 1280, 820};
        content->set_bounds(client);
        std::string before = transcript();
        EXPECT_FALSE(has(before, "navigate")) << "nothing is loaded before the engine is ready:\n" << before;
        std::string shown = play("settle");
        ASSERT_TRUE(has(shown, "loaded http://app.invalid/index.html")) << shown;
    }

    fake::FakePlatform platform;
    const std::vector<std::string> origins{kRegion};
    std::vector<std::pair<std::string, std::string>> told;  // how downloads ended: saved, failure
    std::vector<Error> engine_failures;
    std::unique_ptr<App> app;
    Window* sink = nullptr;
    HWND hwnd = nullptr;
    std::unique_ptr<WebContent> content;
};

TEST_F(WebView2Adapter, CreatesAsynchronouslyAndServesTheLocalPageWithItsPolicy) {
    auto made = make();
    ASSERT_TRUE(made) << made.error();
    content = std::move(*made);
    content->set_bounds(RECT{0, 0, 1280, 820});
    EXPECT_TRUE(content->navigate(std::string(kRegion) + "/later").ok()) << "kept until the engine is ready";
    std::string created = transcript();
    EXPECT_TRUE(has(created, "environment ")) << created;
    EXPECT_FALSE(has(created, "navigate")) << created;

    std::string shown = play("settle");
    // Settings first, the first page before the later navigation, both after the bridge script.
    EXPECT_TRUE(has(shown, "setting dev tools off")) << shown;
    EXPECT_TRUE(has(shown, "setting accelerator keys off")) << shown;
    EXPECT_TRUE(has(shown, "setting web messages on")) << shown;
    EXPECT_TRUE(has(shown, "bounds 1280x820")) << shown;
    EXPECT_TRUE(has(shown, "filter http://app.invalid/* for documents")) << shown;
    auto first = shown.find("navigate http://app.invalid/index.html");
    auto later = shown.find("navigate https://region.example/later");
    ASSERT_NE(first, std::string::npos) << shown;
    ASSERT_NE(later, std::string::npos) << shown;
    EXPECT_LT(first, later);
    EXPECT_TRUE(has(shown, "resource http://app.invalid/index.html 200 OK [")) << shown;
    EXPECT_TRUE(has(shown, "Content-Security-Policy: default-src 'self'")) << shown;
    EXPECT_TRUE(has(shown, "Content-Type: text/html")) << shown;

    std::string script(1 << 20, '\0');
    ASSERT_GT(standin_last_script(script.data(), static_cast<int>(script.size())), 0);
    EXPECT_TRUE(has(script, "window, 'dravlen'")) << "the page half of the bridge";
    EXPECT_TRUE(has(script, "chrome.webview")) << "the transport half";
    EXPECT_TRUE(has(script, "'into-frame'")) << "the input rule, on the transport half";

    std::string assets = play("resource http://app.invalid/app.js\nresource http://app.invalid/nothing-here\n"
                              "resource http://app.invalid.example.com/x");
    EXPECT_TRUE(has(assets, "resource http://app.invalid/app.js 200 OK [Content-Type: text/javascript")) << assets;
    EXPECT_TRUE(has(assets, "resource http://app.invalid/nothing-here 404")) << assets;
    EXPECT_FALSE(has(assets, "app.invalid.example.com")) << "outside the filter: " << assets;

    // A runtime older than the filter with source kinds gets the older call, and the same answers.
    content.reset();
    play("runtime-22 off");
    auto older = make();
    ASSERT_TRUE(older) << older.error();
    content = std::move(*older);
    std::string old_start = play("settle");
    play("runtime-22 on");
    EXPECT_TRUE(has(old_start, "filter http://app.invalid/*\n")) << old_start;
    EXPECT_TRUE(has(old_start, "resource http://app.invalid/index.html 200 OK")) << old_start;
}

TEST_F(WebView2Adapter, CallsAreJudgedByTheEngineSourceAndAnsweredToTheCallerOnly) {
    start();
    struct Step {
        std::string script;
        std::string expect;  // in the transcript
        std::string never;   // must not be
    };
    const std::string local_call = "{\"command\":\"local_cmd\",\"id\":1}\\n{}";
    const std::string region_call = "{\"command\":\"region_cmd\",\"id\":2}\\n{}";
    const Step steps[] = {
        {"message top " + local_call, "post top {\"id\":1,\"ok\":true,\"value\":\"local\"}", ""},
        {"message top " + region_call, "post top {\"id\":2,\"ok\":false,\"error\":\"command region_cmd not allowed", ""},
        {"navigate https://region.example/app", "loaded https://region.example/app", "cancelled"},
        {"message top " + region_call, "post top {\"id\":2,\"ok\":true,\"value\":\"region\"}", ""},
        {"message top " + local_call, "post top {\"id\":1,\"ok\":false,\"error\":\"command local_cmd not allowed", ""},
        // A foreign frame in the region's page: refused, and only that frame hears it.
        {"frame ads https://evil.example/ad", "loaded ads https://evil.example/ad", ""},
        {"message ads " + region_call, "post ads {\"id\":2,\"ok\":false,\"error\":\"command region_cmd not allowed",
         "post top"},
        // The local page framed by the region gets nothing either: frames never pass for the top.
        {"frame local http://app.invalid/index.html", "loaded local", ""},
        {"message local " + local_call, "post local {\"id\":1,\"ok\":false", "post top"},
        // Not the bridge's: no number, not JSON, a number no page can hold. Nothing answers.
        {"message top {\"command\":\"region_cmd\"}\\n{}", "", "post"},
        {"message top not json", "", "post"},
        {"message top {\"command\":\"region_cmd\",\"id\":-4}\\n{}", "", "post"},
        {"frame-gone ads", "", ""},
        {"message ads " + region_call, "", "post"},
    };
    for (const auto& step : steps) {
        std::string out = play(step.script);
        if (!step.expect.empty()) {
            EXPECT_TRUE(has(out, step.expect)) << step.script << "\n-> " << out;
        }
        if (!step.never.empty()) {
            EXPECT_FALSE(has(out, step.never)) << step.script << "\n-> " << out;
        }
    }
}

TEST_F(WebView2Adapter, AnAnswerNeverReachesTheNextDocument) {
    start();
    play("navigate https://region.example/app");
    const std::string wait = "message top {\"command\":\"event:poll\",\"id\":6}\\n{\"after\":0}";
    play(wait);
    app->emit("desktop://tray-status", "busy");
    std::string heard = play("");
    EXPECT_TRUE(has(heard, "post top {\"id\":6,\"ok\":true")) << "the page that waits hears it: " << heard;

    // The same wait, then the page is replaced before the event comes: the answer is the old
    // page's and goes nowhere.
    play("message top {\"command\":\"event:poll\",\"id\":7}\\n{\"after\":1}");
    play("navigate https://region.example/other");
    app->emit("desktop://tray-status", "online");
    std::string after = play("");
    EXPECT_FALSE(has(after, "post top")) << after;
}

// The workbench changes its address with history.pushState and fragments without a new document
// (only SourceChanged tells of it, and a message posted just before arrives after it:
// https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events). Its calls are
// the document's, whatever its address has become; a new document's arrival ends them.
TEST_F(WebView2Adapter, ACallBelongsToItsDocumentAcrossRouteChanges) {
    start();
    auto poll = [](int id, int after) {
        return "message top {\"command\":\"event:poll\",\"id\":" + std::to_string(id) +
               "}\\n{\"after\":" + std::to_string(after) + "}";
    };
    auto call = [](int id) { return "{\"command\":\"region_cmd\",\"id\":" + std::to_string(id) + "}\\n{}"; };
    struct Case {
        const char* what;
        std::string script;  // the call and what happens while it runs
        bool emit;           // an event then answers the wait
        bool answered;
    };
    int emitted = 0;
    const Case cases[] = {
        {"fragment change during a wait", poll(10, 0) + "\nroute https://region.example/app#inbox", true, true},
        {"pushState during a wait", poll(11, 1) + "\nroute https://region.example/app/settings", true, true},
        {"a call posted just before a pushState", "route https://region.example/app/mail late " + call(12), false,
         true},
        {"a wait begun after route changes",
         "route https://region.example/app/a\nroute https://region.example/app/b\n" + poll(13, 2), true, true},
        {"a new document during a wait", poll(14, 3) + "\nnavigate https://region.example/other", true, false},
        {"a late call of the previous document",
         "navigate https://region.example/other\nmessage top@https://region.example/app " + call(15), false, false},
    };
    for (const auto& c : cases) {
        play("navigate https://region.example/app");
        std::string out = play(c.script);
        if (c.emit) {
            app->emit("desktop://tray-status", "busy");
            ++emitted;
            out += play("");
        }
        EXPECT_EQ(has(out, "post top {\"id\":"), c.answered) << c.what << "\n-> " << out;
        if (c.answered) {
            EXPECT_TRUE(has(out, "\"ok\":true")) << c.what << "\n-> " << out;
        }
    }
    EXPECT_EQ(emitted, 4);
}

// The shell's own navigations are the engine's "user-initiated" ones
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isuserinitiated):
// they must not pass for the user's click when the address turns out to be a file.
TEST_F(WebView2Adapter, TheShellsOwnNavigationIsNotTheUsersGesture) {
    const auto folder = std::filesystem::temp_directory_path() / "dravlen-webview2-downloads";
    std::filesystem::create_directories(folder);
    platform.download_folder = folder;
    start();
    play("navigate https://region.example/app");
    ASSERT_TRUE(content->navigate("https://region.example/files/pushed.pdf").ok());
    std::string out = play("settle");
    EXPECT_TRUE(has(out, "download cancelled")) << out;
    EXPECT_FALSE(std::filesystem::exists(folder / "pushed.pdf"));
    std::filesystem::remove_all(folder);
}

// The runtime's browser keys are on by default
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2settings3#put_arebrowseracceleratorkeysenabled):
// a reload or Back would leave the workbench (Back lands on the local page), print and find are
// not the workbench's.
TEST_F(WebView2Adapter, BrowserKeysReachThePageAndNeverLeaveIt) {
    start();
    play("navigate https://region.example/app");
    for (const char* key : {"F5", "Ctrl+R", "Alt+Left", "BrowserBack", "Ctrl+P", "Ctrl+F"}) {
        std::string out = play(std::string("key ") + key);
        EXPECT_TRUE(has(out, std::string("key ") + key + " to the page")) << key << "\n-> " << out;
        EXPECT_FALSE(has(out, "loaded")) << key << "\n-> " << out;
    }
}

// The text-editing menu (cut, copy, paste, spelling) stays; the page's own (reload, back, save
// as, print) does not, as on Linux.
TEST_F(WebView2Adapter, OnlyTextFieldsHaveAContextMenu) {
    start();
    play("navigate https://region.example/app");
    std::string field = play("right-click editable");
    EXPECT_TRUE(has(field, "menu on editable") && !has(field, "no menu")) << field;
    std::string page = play("right-click page");
    EXPECT_TRUE(has(page, "no menu on page")) << page;
}

// The window's part (hidden, minimised, shown, moved) needs a desktop and is played by the
// end-to-end test of the shell; here, what the adapter sends the engine.
TEST_F(WebView2Adapter, FollowsTheWindowsVisibilityAndPlace) {
    start();
    content->set_visible(false);
    content->set_bounds(RECT{0, 0, 0, 0});  // minimised
    std::string hidden = transcript();
    EXPECT_TRUE(has(hidden, "hidden")) << hidden;
    EXPECT_FALSE(has(hidden, "bounds 0x0")) << "the page keeps its layout while minimised: " << hidden;
    content->set_visible(true);
    std::string shown = transcript();
    EXPECT_TRUE(has(shown, "bounds 1280x820")) << "sent again on the show: " << shown;
    EXPECT_TRUE(has(shown, "visible")) << shown;
    content->parent_moved();
    EXPECT_TRUE(has(transcript(), "parent moved"));
}

// In the tray the runtime is asked to keep little, and the page still runs and is answered: the
// workbench's badge and events come from a page that is never suspended. A new engine made while
// the window is in the tray starts at the runtime's normal level and is told again.
TEST_F(WebView2Adapter, TheTraysLowMemoryTargetKeepsThePageRunningAndOutlivesANewEngine) {
    start();
    content->set_memory_target(MemoryTarget::Low);
    std::string low = transcript();
    EXPECT_TRUE(has(low, "memory target low")) << low;
    play("navigate https://region.example/app");
    std::string answered = play("message top {\"command\":\"region_cmd\",\"id\":5}\\n{}");
    EXPECT_TRUE(has(answered, "post top {\"id\":5,\"ok\":true")) << answered;

    play("process-failed browser-exited");
    ASSERT_TRUE(content->renew(app->asset_url("/index.html")).ok());
    std::string made = play("settle");
    EXPECT_TRUE(has(made, "memory target low")) << "the new engine hears it too: " << made;

    content->set_memory_target(MemoryTarget::Normal);
    std::string back = transcript();
    EXPECT_TRUE(has(back, "memory target normal")) << back;
}

TEST_F(WebView2Adapter, ForeignNavigationsAndNewWindowsGoToTheOpener) {
    start();
    struct Case {
        std::string script;
        std::string expect;
        std::string opened;  // empty: nothing handed to the desktop
    };
    const Case cases[] = {
        {"navigate https://evil.example/login user", "cancelled https://evil.example/login",
         "https://evil.example/login"},
        {"navigate https://region.example:444/ user", "cancelled https://region.example:444/",
         "https://region.example:444/"},
        {"navigate https://region.example/deep?q=1", "loaded https://region.example/deep?q=1", ""},
        {"new-window https://region.example/ user", "new window https://region.example/ handled, window.open gets a closed window",
         "https://region.example/"},
        {"new-window https://other.example/x user", "new window https://other.example/x handled",
         "https://other.example/x"},
        // A page's own window.open, with no click behind it, opens nothing anywhere.
        {"new-window https://other.example/y", "new window https://other.example/y handled", ""},
        {"frame f https://frames.example/", "loaded f https://frames.example/", ""},
    };
    for (const auto& c : cases) {
        platform.opened_urls.clear();
        std::string out = play(c.script);
        EXPECT_TRUE(has(out, c.expect)) << c.script << "\n-> " << out;
        if (c.opened.empty()) {
            EXPECT_TRUE(platform.opened_urls.empty()) << c.script;
        } else {
            ASSERT_EQ(platform.opened_urls.size(), 1u) << c.script;
            EXPECT_EQ(platform.opened_urls[0], c.opened);
        }
    }
}

TEST_F(WebView2Adapter, DownloadsOnlyFromAClickOnTheRegionUnderAFreshPlainName) {
    char profile[MAX_PATH];
    ASSERT_TRUE(GetEnvironmentVariableA("USERPROFILE", profile, MAX_PATH) > 0);
    // Wine's own downloads folder for this user, where the claimed names must land.
    const std::filesystem::path downloads = std::filesystem::path(profile) / "Downloads";
    platform.download_folder = downloads;
    auto clean = [&] {
        for (const char* name : {"report.pdf", "report (1).pdf", "broken.pdf", "broken.pdf.crdownload"}) {
            std::error_code ec;
            std::filesystem::remove(downloads / name, ec);
        }
    };
    clean();
    start();
    play("navigate https://region.example/app");
    std::string first = play("download https://region.example/files/report.pdf user");
    ASSERT_TRUE(has(first, "download saved ")) << first;
    EXPECT_TRUE(has(first, "\\Downloads\\report.pdf")) << first;
    std::string second = play("download https://region.example/files/report.pdf user");
    EXPECT_TRUE(has(second, "\\Downloads\\report (1).pdf")) << "never over an existing file: " << second;
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(has(told[1].first, "\\Downloads\\report (1).pdf")) << told[1].first;
    EXPECT_EQ(told[1].second, "");

    // No click: a script started it, so nobody is told. A name a desktop would run: the user
    // clicked, so the user hears why nothing came.
    told.clear();
    std::string scripted = play("download https://region.example/files/auto.pdf");
    EXPECT_TRUE(has(scripted, "download cancelled")) << scripted;
    EXPECT_TRUE(told.empty());
    std::string runnable = play("download https://region.example/files/setup.exe user");
    EXPECT_TRUE(has(runnable, "download cancelled")) << runnable;
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(has(told[0].second, "can run as programs")) << told[0].second;

    // The workbench's own <a download> link, or its script after the click: no navigation, the
    // top page's click decides; a script alone, or a click in a frame, gets nothing.
    for (const char* name : {"linked.pdf", "framed.pdf", "alone.pdf"}) {
        std::error_code ec;
        std::filesystem::remove(downloads / name, ec);
    }
    told.clear();
    play("frame ads https://evil.example/ad");
    std::string linked = play("message top dravlen-input:activation\nsave-link https://region.example/files/linked.pdf");
    EXPECT_TRUE(has(linked, "\\Downloads\\linked.pdf")) << linked;
    EXPECT_TRUE(has(linked, "download saved")) << linked;
    std::string framed = play("message ads dravlen-input:activation\nsave-link https://region.example/files/framed.pdf");
    EXPECT_TRUE(has(framed, "download cancelled")) << framed;
    std::string alone = play("save-link https://region.example/files/alone.pdf");
    EXPECT_TRUE(has(alone, "download cancelled")) << alone;
    EXPECT_EQ(told.size(), 1u);
    for (const char* name : {"linked.pdf"}) {
        std::error_code ec;
        std::filesystem::remove(downloads / name, ec);
    }

    // Broken off half-way: the claimed name goes with the engine's own file.
    told.clear();
    std::string broken = play("download-broken https://region.example/files/broken.pdf user");
    EXPECT_TRUE(has(broken, "\\Downloads\\broken.pdf")) << broken;
    EXPECT_FALSE(std::filesystem::exists(downloads / "broken.pdf"));
    EXPECT_FALSE(std::filesystem::exists(downloads / "broken.pdf.crdownload"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].first, "") << "nothing was saved";
    EXPECT_TRUE(has(told[0].second, "network")) << told[0].second;
    clean();
}

TEST_F(WebView2Adapter, OnlyTheUsersGestureOnTheTopPageLaunchesAMailHandler) {
    start();
    play("navigate https://region.example/app\nframe ads https://evil.example/ad\n"
         "child inner ads https://evil.example/inner");
    const std::string click = "dravlen-input:activation";
    const std::string into_frame = "dravlen-input:elsewhere";
    const std::string mail = "navigate mailto:someone@example.com user";
    struct Case {
        std::string before;  // what the page says of the user's input first
        bool opened;
    };
    const Case cases[] = {
        {"message top " + click, true},
        {"", false},  // used up by the case before
        {"message ads " + click, false},
        {"message inner " + click, false},
        // A frame's gesture after the top page's ends it, and so does the top page seeing the user
        // go into a frame it cannot hear from; a forged report from a frame only takes away.
        {"message top " + click + "\nmessage ads " + click, false},
        {"message top " + click + "\nmessage inner " + click, false},
        {"message top " + click + "\nmessage top " + into_frame, false},
        {"message top " + click + "\nmessage ads " + into_frame, false},
        {"message ads " + click + "\nmessage top " + click, true},
        // A report the top frame's previous document sent (its address no longer the engine's
        // top page) is not the current page's gesture.
        {"message top@https://region.example/before " + click, false},
        {"message top " + click + "\nmessage top@https://region.example/before " + click, false},
    };
    for (const auto& c : cases) {
        platform.opened_urls.clear();
        if (!c.before.empty()) play(c.before);
        std::string out = play(mail);
        EXPECT_TRUE(has(out, "cancelled mailto:")) << c.before << "\n-> " << out;
        EXPECT_EQ(platform.opened_urls.size(), c.opened ? 1u : 0u) << c.before;
        EXPECT_FALSE(has(out, "post ")) << "a report is never answered: " << out;
    }
}

TEST_F(WebView2Adapter, ANestedFrameIsJudgedByItsOwnAddressOrGetsNothing) {
    start();
    play("navigate https://region.example/app");
    const std::string region_call = "{\"command\":\"region_cmd\",\"id\":3}\\n{}";
    // The runtime tells of frames inside frames: each is known by its own address and answered
    // alone, the region's own frame inside a foreign one included.
    std::string made = play("frame ads https://evil.example/ad\nchild inner ads https://region.example/inner\n"
                            "child deeper inner https://evil.example/deeper");
    EXPECT_TRUE(has(made, "loaded inner https://region.example/inner")) << made;
    std::string inner = play("message inner " + region_call);
    EXPECT_TRUE(has(inner, "post inner {\"id\":3,\"ok\":true,\"value\":\"region\"}")) << inner;
    EXPECT_FALSE(has(inner, "post top")) << inner;
    std::string deeper = play("message deeper " + region_call);
    EXPECT_TRUE(has(deeper, "post deeper {\"id\":3,\"ok\":false,\"error\":\"command region_cmd not allowed")) << deeper;
    // A frame's navigation to a desktop handler is refused at every depth, and opens nothing.
    platform.opened_urls.clear();
    std::string mail = play("child deeper inner mailto:x@example.com user");
    EXPECT_TRUE(has(mail, "cancelled deeper mailto:x@example.com")) << mail;
    EXPECT_TRUE(platform.opened_urls.empty());
    // Its parent gone, the nested frame is gone too and nothing answers it.
    play("frame-gone ads");
    EXPECT_FALSE(has(play("message inner " + region_call), "post")) << "a destroyed frame";

    // A runtime that tells only of the top page's children: a frame inside a frame has no
    // address the shell could know, so nobody hears its channel, its input counts for nothing,
    // and its navigations still meet the rule.
    play("nested-frames off");
    play("frame ads2 https://evil.example/ad\nchild hidden ads2 https://region.example/inner");
    std::string unheard = play("message hidden " + region_call);
    EXPECT_FALSE(has(unheard, "post")) << unheard;
    platform.opened_urls.clear();
    play("message top dravlen-input:activation\nmessage ads2 dravlen-input:activation");
    std::string blocked = play("child hidden ads2 tel:123 user\nnavigate mailto:y@example.com user");
    EXPECT_TRUE(has(blocked, "cancelled hidden tel:123")) << blocked;
    EXPECT_TRUE(platform.opened_urls.empty()) << "the frame's gesture ended the top page's";
    play("nested-frames on");
}

// Which process went reaches the core as the runtime reports it; what the window then does is the
// core's decision, seen here on the core's platform window.
TEST_F(WebView2Adapter, EachProcessFailureReachesTheCoreAsWhatItIs) {
    start();
    play("navigate https://region.example/app\nframe ads https://ads.example/");
    auto* window = platform.window("main");
    ASSERT_NE(window, nullptr);
    struct Case {
        std::string script;
        std::string first_call;  // empty: the window is left alone
    } cases[] = {
        {"process-failed gpu-exited", ""},          {"process-failed frame-exited ads", ""},
        {"process-failed unresponsive", ""},  // once: the page gets time to answer again
        {"process-failed render-exited", "reload"}, {"process-failed browser-exited", "renew_engine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        window->calls.clear();
        std::string out = play(c.script);
        EXPECT_FALSE(has(out, "unknown")) << out;
        if (c.first_call.empty()) {
            EXPECT_EQ(window->calls, std::vector<std::string>{});
        } else {
            ASSERT_FALSE(window->calls.empty());
            EXPECT_EQ(window->calls.front(), c.first_call);
        }
    }
}

TEST_F(WebView2Adapter, AfterTheRendererExitedTheSamePageReloadsAndAnswers) {
    start();
    play("navigate https://region.example/app\nframe ads https://ads.example/");
    std::string failed = play("process-failed render-exited");
    ASSERT_TRUE(has(failed, "error page")) << failed;
    ASSERT_TRUE(content->reload().ok());
    std::string back = play("settle");
    EXPECT_TRUE(has(back, "reload https://region.example/app")) << back;
    EXPECT_TRUE(has(back, "loaded https://region.example/app")) << back;
    std::string answered = play("message top {\"command\":\"region_cmd\",\"id\":3}\\n{}");
    EXPECT_TRUE(has(answered, "post top {\"id\":3,\"ok\":true")) << answered;
}

TEST_F(WebView2Adapter, AfterTheBrowserProcessExitedANewEngineFillsTheSameWindow) {
    StandinCounts before{};
    standin_counts(&before);
    start();
    play("navigate https://region.example/app");
    std::string gone = play("process-failed browser-exited");
    ASSERT_TRUE(has(gone, "browser process exited")) << gone;
    // The closed controller takes nothing any more, as the real one.
    EXPECT_FALSE(content->reload().ok());

    ASSERT_TRUE(content->renew(app->asset_url("/index.html")).ok());
    std::string made = play("settle");
    EXPECT_TRUE(has(made, "environment ")) << made;
    EXPECT_TRUE(has(made, "bounds 1280x820")) << "the new controller fills the window: " << made;
    EXPECT_TRUE(has(made, "loaded http://app.invalid/index.html")) << made;
    std::string answered = play("message top {\"command\":\"local_cmd\",\"id\":4}\\n{}");
    EXPECT_TRUE(has(answered, "post top {\"id\":4,\"ok\":true,\"value\":\"local\"}")) << answered;

    content.reset();
    StandinCounts after{};
    standin_counts(&after);
    EXPECT_EQ(after.live_objects, before.live_objects) << "objects of either engine still held";
    EXPECT_EQ(after.registrations, before.registrations);
}

// The runtime completes a navigation unsuccessfully for far more than a lost workbench: a server's
// error page, a navigation cancelled or replaced, one that became a download, a sign-in prompt
// (the NavigationCompleted references quoted in the stand-in). Only a load that got no answer at
// all, of the top page, puts the offline view in place of the engine's error page.
TEST_F(WebView2Adapter, OnlyAWorkbenchLoadWithNoAnswerShowsTheOfflineView) {
    start();
    const std::string offline = "http://app.invalid/index.html?lost=1";
    struct Case {
        std::string what;
        std::string script;
        bool lost;
    } cases[] = {
        {"refused", "reach https://region.example cannot-connect\nnavigate https://region.example/next", true},
        {"no such name", "reach https://region.example host-not-resolved\nnavigate https://region.example/next", true},
        {"timed out", "reach https://region.example timeout\nnavigate https://region.example/next", true},
        {"TLS", "reach https://region.example certificate-invalid\nnavigate https://region.example/next", true},
        {"connection lost", "reach https://region.example disconnected\nnavigate https://region.example/next", true},
        {"reset", "reach https://region.example connection-reset\nnavigate https://region.example/next", true},
        {"a reload that fails", "reach https://region.example cannot-connect\nnavigate https://region.example/app",
         true},
        {"a server's 503", "reach https://region.example 503\nnavigate https://region.example/next", false},
        {"a server's 404", "reach https://region.example 404\nnavigate https://region.example/next", false},
        {"sign-in asked", "reach https://region.example auth-required\nnavigate https://region.example/next", false},
        {"cancelled by the engine",
         "reach https://region.example operation-canceled\nnavigate https://region.example/next", false},
        {"cancelled by the shell", "navigate https://elsewhere.example/page user", false},
        {"replaced by another", "navigate-superseded https://region.example/a https://region.example/b", false},
        {"became a download", "download https://region.example/files/report.pdf user", false},
        {"a frame's", "reach https://ads.example cannot-connect\nframe ads https://ads.example/", false},
    };
    // The core's answer goes to its platform window (the fake one here), as any navigation it decides.
    auto* window = platform.window("main");
    ASSERT_NE(window, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        play("reach https://region.example\nreach https://ads.example\nnavigate https://region.example/app");
        window->current_url.clear();
        std::string out = play(c.script + "\nsettle");
        EXPECT_FALSE(has(out, "unknown")) << out;
        if (c.lost) {
            EXPECT_TRUE(has(out, "error page https://region.example/")) << out;
            EXPECT_EQ(window->current_url, offline) << "the offline view, not the engine's page:\n" << out;
        } else {
            EXPECT_EQ(window->current_url, "") << out;
        }
    }
    // Back on the workbench once it answers, its bridge works as before.
    play("reach https://region.example\nnavigate https://region.example/app");
    std::string answered = play("message top {\"command\":\"region_cmd\",\"id\":9}\\n{}");
    EXPECT_TRUE(has(answered, "post top {\"id\":9,\"ok\":true")) << answered;
}

TEST_F(WebView2Adapter, GivesBackEveryReferenceAndRegistration) {
    StandinCounts before{};
    standin_counts(&before);
    start();
    play("frame a https://frames.example/\nframe b https://frames.example/b\nchild c b https://frames.example/c\n"
         "child d c https://frames.example/d\nframe-gone a\n"
         "message top {\"command\":\"local_cmd\",\"id\":1}\\n{}\nnew-window https://x.example/\n"
         "resource http://app.invalid/app.js\nnavigate https://region.example/\n"
         "download https://region.example/a.pdf user\ndownload https://region.example/b.pdf");
    StandinCounts running{};
    standin_counts(&running);
    EXPECT_GT(running.registrations, 0);
    content.reset();
    StandinCounts after{};
    standin_counts(&after);
    EXPECT_EQ(after.live_objects, before.live_objects) << "stand-in objects the adapter still holds";
    EXPECT_EQ(after.registrations, before.registrations) << "event handlers the engine still holds";
    EXPECT_EQ(after.tokens_added - before.tokens_added, after.tokens_removed - before.tokens_removed);
    EXPECT_EQ(after.queued, 0);
    EXPECT_TRUE(has(transcript(), "closed"));
}

TEST_F(WebView2Adapter, ALateEngineAnswersNobodyAndAMissingRuntimeIsAClearError) {
    // The adapter goes before the engine has created anything: what the engine then delivers
    // finds nothing to call.
    auto made = make();
    ASSERT_TRUE(made) << made.error();
    made->reset();
    play("settle");
    StandinCounts counts{};
    standin_counts(&counts);
    EXPECT_EQ(counts.queued, 0);

    standin_set_runtime_missing(1);
    auto missing = make();
    standin_set_runtime_missing(0);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(has(missing.error(), "WebView2 Runtime is not installed")) << missing.error();
    EXPECT_EQ(missing.failure().kind, ErrorKind::WebEngineUnavailable);

    auto no_loader = make(WebView2Config{"http://app.invalid", "Z:\\nowhere\\WebView2Loader.dll"});
    ASSERT_FALSE(no_loader);
    EXPECT_TRUE(has(no_loader.error(), "cannot be loaded")) << no_loader.error();
}

// The loader's creation calls succeed and the failure comes in their completion handlers
// (https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#createcorewebview2environmentwithoptions:
// a profile folder in use with other options is ERROR_INVALID_STATE). It must end the start like a
// missing runtime does, naming the step and its code, never leave an empty window.
TEST_F(WebView2Adapter, ACreationThatFailsInItsCompletionHandlerEndsTheStart) {
    struct Case {
        long environment, controller;
        std::string says;
    };
    const Case cases[] = {
        {static_cast<long>(E_ACCESSDENIED), 0, "environment cannot be created (0x80070005): the profile folder"},
        {static_cast<long>(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)), 0, "(0x8007139F): the profile folder"},
        {0, static_cast<long>(E_ABORT), "controller cannot be created (0x80004004)"},
    };
    for (const auto& c : cases) {
        engine_failures.clear();
        standin_fail_creation(c.environment, c.controller);
        auto made = make();
        ASSERT_TRUE(made) << made.error();
        std::string out = play("settle");
        standin_fail_creation(0, 0);
        ASSERT_EQ(engine_failures.size(), 1u) << c.says << "\n-> " << out;
        EXPECT_TRUE(has(engine_failures[0].message, c.says)) << engine_failures[0].message;
        EXPECT_EQ(engine_failures[0].kind, ErrorKind::WebEngineUnavailable);
        EXPECT_FALSE(has(out, "navigate")) << out;
        made->reset();
    }
}

// Left alone, the runtime asks the user and keeps the answer in the profile. The shell asks nobody
// and keeps nothing: the capability tables decide, per request.
TEST_F(WebView2Adapter, PermissionsAreTheCapabilitiesAndNeverKept) {
    start();
    play("navigate https://region.example/app");
    struct Case {
        std::string script;
        std::string outcome;
    };
    const Case cases[] = {
        {"permission camera", "granted camera"},  // the test's region capability grants it
        {"permission camera https://evil.example", "denied camera"},
        {"permission microphone", "denied microphone"},
        {"permission geolocation", "denied geolocation"},
        {"permission clipboard", "denied clipboard"},
        {"permission notifications", "denied notifications"},
    };
    for (const auto& c : cases) {
        std::string out = play(c.script);
        EXPECT_TRUE(has(out, c.outcome + "\n")) << c.script << "\n-> " << out;
        EXPECT_FALSE(has(out, "remembered")) << c.script << "\n-> " << out;
    }
}

}  // namespace
}  // namespace dravlen::fw::win32
