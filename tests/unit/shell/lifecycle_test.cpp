// Startup, the tray and its menu, the main window's lifecycle and deep links, on the fake platform.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framework/backends/fake/fake_download.hpp"
#include "framework/backends/fake/fake_frame.hpp"
#include "shell_fixture.hpp"
#include "src/app/startup.hpp"
#include "src/common/regions.hpp"
#include "src/common/shell_state.hpp"
#include "src/deep_links/deep_links.hpp"
#include "src/tray/tray.hpp"

namespace dravlen::shell {
namespace {

using testing::ShellTest;

// Runs the shell on a fake platform and checks what a user or a page would notice: startup, the
// tray menu, hiding and showing the main window, notifications and deep links. Most tests set
// fields of the fixture's platform, call start(), act through the fake window or tray and compare
// the calls these recorded. Tests that need a failing or differently launched program build their
// own FakePlatform and go through assemble() and run(). Events for a page are checked with a fake
// frame: listening_workbench opens it, settle lets the events arrive and heard picks them out.
std::vector<std::string> labels(const std::vector<fw::MenuItem>& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu) {
        std::string text = item.kind == fw::MenuItemKind::Separator ? "---" : item.label;
        if (item.kind == fw::MenuItemKind::Check) text += item.checked ? " [x]" : " [ ]";
        // The id goes in front after the check mark was added, giving "autostart=Launch at login
        // [x]". A separator has no id, so it stays a bare "---".
        if (!item.id.empty()) text = item.id + "=" + text;
        // Children are flattened into their parent's text as id and label only; their kind and
        // check mark are not compared.
        for (const auto& child : item.children) text += " / " + child.id + "=" + child.label;
        out.push_back(text);
    }
    return out;
}

// The expected lists show what each input decides: the first picks the Chinese labels, the second
// the mark on "autostart", and the number is the count of regions. With 1 region there is no
// "region" entry; with 2 it stands between "autostart" and the separator.
TEST(TrayMenu, ItemsLabelsAndOrder) {
    using V = std::vector<std::string>;
    struct Case {
        TrayMenuInput in;
        V expected;
    } cases[] = {
        {{false, false, 1},
         {"show=Show DRAVLEN", "Status / status_online=Online / status_away=Away", "autostart=Launch at login [ ]",
          "---", "quit=Quit"}},
        {{false, true, 2},
         {"show=Show DRAVLEN", "Status / status_online=Online / status_away=Away", "autostart=Launch at login [x]",
          "region=Switch region\u2026", "---", "quit=Quit"}},
        {{true, false, 2},
         {"show=\u663E\u793A DRAVLEN",
          "\u72B6\u6001 / status_online=\u5728\u7EBF / status_away=\u6682\u79BB\uFF08\u5FD9\u788C\uFF09",
          "autostart=\u5F00\u673A\u81EA\u52A8\u542F\u52A8 [ ]", "region=\u5207\u6362\u533A\u57DF\u2026", "---",
          "quit=\u9000\u51FA"}},
    };
    // Comparing whole lists makes a missing, extra or reordered entry fail, not just a wrong
    // label.
    for (const auto& c : cases) EXPECT_EQ(labels(tray_menu(c.in)), c.expected);
}

// The workbench's top frame in the main window, listening to `event` through the bridge as a page
// does; returns once its listen was granted and its wait for events is open.
std::unique_ptr<fw::fake::FakeFrame> listening_workbench(fw::fake::FakePlatform& platform, const std::string& event) {
    // The frame's address lies below the first region's, so to the bridge it is a workbench page
    // and not the program's local one.
    auto frame = std::make_unique<fw::fake::FakeFrame>(platform, *platform.window(std::string(kMainWindow)),
                                                       std::string(build::kRegions[0].url) + "/chat");
    frame->listen(event);
    // An event emitted before the listen is granted would not reach the page, so the tests must
    // not act earlier. This is an EXPECT because a gtest ASSERT cannot be used in a function that
    // returns a value; on failure the frame is still returned.
    EXPECT_TRUE(platform.run_until([&] { return frame->waiting(); })) << "the listen was not granted";
    EXPECT_EQ(frame->listen_answers.size(), 1u);
    return frame;
}

// What the frame's handlers received, as the payloads' JSON text.
std::vector<std::string> heard(const fw::fake::FakeFrame& frame, const std::string& event) {
    std::vector<std::string> out;
    for (const auto& h : frame.heard) {
        // dump() keeps the quotes of a JSON string, which is why the expected values are written
        // like "\"busy\"".
        if (h.event == event) out.push_back(h.payload.dump());
    }
    return out;
}

// Lets every answer on its way reach its frame, and the frames wait again, until `count` events
// were heard (or the bound ran out).
void settle(fw::fake::FakePlatform& platform, const fw::fake::FakeFrame& frame, size_t count) {
    // The count is a lower limit, and the result of the wait is dropped: if the bound runs out, it
    // is the caller's comparison of the heard events that fails.
    platform.run_until([&] { return frame.heard.size() >= count && frame.waiting(); });
    // Running what is left after the count was reached lets an unwanted extra event arrive too, so
    // a caller's exact check of heard.size() can catch it.
    platform.drain();
}

// Adds nothing to ShellTest but a suite name of its own. gtest makes a new fixture object for each
// test, so window, tray and autostart state do not carry over from one test to the next.
class Lifecycle : public ShellTest {};

TEST_F(Lifecycle, StartupBuildsWindowAndTray) {
    // Registered before start() and without any click on the menu, so the tick checked below can
    // only come from the platform's registration.
    platform.autostart_args = std::vector<std::string>{"--autostart"};
    start();
    auto& w = main_window();
    EXPECT_EQ(w.attrs.title, "DRAVLEN");
    EXPECT_EQ(w.attrs.url, std::string(build::kAssetOrigin) + "/index.html");
    EXPECT_EQ(w.attrs.width, 1280);
    EXPECT_EQ(w.attrs.height, 820);
    EXPECT_EQ(w.attrs.min_width, 960);
    EXPECT_EQ(w.attrs.min_height, 600);
    EXPECT_TRUE(w.visible);
    auto* tray = main_tray();
    // An ASSERT, since the lines below go through the pointer.
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->tooltip, "DRAVLEN");
    // The menu must stay closed on a left click because the release of that click is what shows
    // the window.
    EXPECT_FALSE(tray->attrs.menu_on_left_click);
    EXPECT_TRUE(tray->find("autostart")->checked);
    EXPECT_EQ(platform.registered_schemes, std::vector<std::string>{"dravlen"});
}

TEST_F(Lifecycle, OnceSettledTheStartGivesBackWhatItFreedAndOnlyOnce) {
    // Shown or started hidden at login alike: the tray copy keeps the heap longest.
    for (bool at_login : {false, true}) {
        SCOPED_TRACE(at_login ? "started at login" : "started by the user");
        // The shell of the previous round goes before the count is set to zero, so nothing it does
        // while ending is counted for the new round.
        app.reset();
        platform.memory_releases = 0;
        platform.args = at_login ? std::vector<std::string>{"/p", "--autostart"} : std::vector<std::string>{"/p"};
        start();
        // Stops one millisecond short of kStartSettled; the single millisecond added next must
        // then trigger the release. Together the two steps pin the delay exactly, where one long
        // advance would also accept a release that came too early.
        platform.advance(kStartSettled - std::chrono::milliseconds(1));
        EXPECT_EQ(platform.memory_releases, 0) << "not while the start may still be loading";
        platform.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(platform.memory_releases, 1);
        platform.advance(std::chrono::minutes(10));
        EXPECT_EQ(platform.memory_releases, 1) << "a settled program frees nothing new to give back";
    }
}

TEST_F(Lifecycle, BuildFailsOnAnUnusableUpdateKey) {
    auto updater = testing::unreachable_updater();
    // Only the key differs from the updater that the other tests assemble with, so the failure
    // must come from it.
    updater.pubkey_b64 = "not a key";
    auto built = assemble(platform, AssembleOptions{updater, probe});
    // The key is checked while the program is put together, so assemble() itself fails and there
    // is nothing to run.
    ASSERT_FALSE(built.ok());
    // rfind with position 0 is a "starts with" test: it gives 0 only if the message begins with
    // this text. What follows, the reason the key was refused, is left open.
    EXPECT_EQ(build_failure_message(built.error()).rfind("error while building DRAVLEN desktop: updater public key", 0),
              0u);
}

// The switch counts only as a whole argument, at whichever place it stands: "x" before it does no
// harm, while "--autostart=1" is a different argument. A prefix match or one that ignores case
// would start the program hidden for the wrong command lines.
TEST_F(Lifecycle, AutostartSwitchIsExactAndCaseSensitive) {
    EXPECT_TRUE(started_at_login({"/p", "--autostart"}));
    EXPECT_TRUE(started_at_login({"/p", "x", "--autostart"}));
    EXPECT_FALSE(started_at_login({"/p", "--AUTOSTART"}));
    EXPECT_FALSE(started_at_login({"/p", "--autostart=1"}));
    EXPECT_FALSE(started_at_login({"/p"}));
}

TEST_F(Lifecycle, WindowOrTrayFailureEndsStartup) {
    // The first round fails the window and the second the tray, each on a platform of its own so
    // that one failure cannot hide the other.
    for (int which = 0; which < 2; ++which) {
        fw::fake::FakePlatform p;
        // This platform is not the fixture's, so it has to be pointed at the test's config folder
        // by hand.
        p.config_root = root;
        (which == 0 ? p.fail_create_window : p.fail_create_tray) = true;
        auto built = assemble(p, AssembleOptions{testing::unreachable_updater(), probe});
        // Assembling still succeeds: window and tray are made inside run(), so their failure shows
        // only in its exit code and on the error stream.
        ASSERT_TRUE(built.ok());
        ::testing::internal::CaptureStderr();
        int code = (*built)->run();
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(code, 0);
        EXPECT_FALSE(err.empty());
        // In the round where the window fails, this also shows that no tray icon is left without a
        // window behind it.
        EXPECT_EQ(p.tray(std::string(kTrayId)), nullptr);
    }
}

// A window the web engine cannot make ends the program, and the user is told in the product's
// words what is missing and where to get it, once in a dialog and once on the error stream; any
// other window failure is for the log only.
TEST_F(Lifecycle, AnUnusableWebEngineIsExplainedToTheUser) {
    struct Case {
        fw::Error error;
        const char* says;  // nullptr: no dialog, the stream carries the error as it came
    };
    // The error's own text is worked into the sentence shown to the user, so a message must read
    // well after "cannot open its window:" or "its file". The last case has the general kind
    // Failed and must reach the stream with no words added.
    const Case cases[] = {
        {{"the Microsoft Edge WebView2 Runtime is not installed (0x80070002)", fw::ErrorKind::WebEngineUnavailable},
         "DRAVLEN cannot open its window: the Microsoft Edge WebView2 Runtime is not installed (0x80070002).\n\n"
         "DRAVLEN shows its workbench with the Microsoft Edge WebView2 Runtime. Install the Evergreen WebView2 Runtime "
         "from Microsoft (https://developer.microsoft.com/microsoft-edge/webview2/), then start DRAVLEN again."},
        {{"WebView2Loader.dll is missing from C:\\Programs\\DRAVLEN", fw::ErrorKind::WebEngineFileMissing},
         "DRAVLEN cannot open its window: its file WebView2Loader.dll is missing from C:\\Programs\\DRAVLEN.\n\n"
         "Install DRAVLEN again to restore it."},
        {{"window class: access denied", fw::ErrorKind::Failed}, nullptr},
    };
    for (const auto& c : cases) {
        fw::fake::FakePlatform p;
        p.config_root = root;
        p.create_window_error = c.error;
        auto built = assemble(p, AssembleOptions{testing::unreachable_updater(), probe});
        ASSERT_TRUE(built.ok()) << built.error();
        ::testing::internal::CaptureStderr();
        int code = (*built)->run();
        std::string err = ::testing::internal::GetCapturedStderr();
        // Exactly 1 in all three cases: the dialog changes what the user is told, not how the
        // program ends.
        EXPECT_EQ(code, 1) << c.error.message;
        EXPECT_EQ(p.tray("main-tray"), nullptr);
        if (c.says != nullptr) {
            using Shown = std::vector<std::pair<std::string, std::string>>;
            // Comparing the complete list of dialogs, title and text, also fails if the same error
            // were shown twice.
            EXPECT_EQ(p.error_messages, (Shown{{"DRAVLEN", c.says}}));
            EXPECT_EQ(err, std::string(c.says) + "\n");
        } else {
            EXPECT_TRUE(p.error_messages.empty()) << c.error.message;
            EXPECT_EQ(err, c.error.message + "\n");
        }
    }
}

TEST_F(Lifecycle, CloseHidesAndEveryWayBackShowsUnminimisesFocuses) {
    start();
    auto& w = main_window();
    // The close is refused and turned into a hide. The window object has to survive, since the
    // ways back below show this same window and do not make a new one.
    EXPECT_FALSE(w.user_close());
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.closed);
    // Minimised as well as hidden, so that the unminimize step has something to undo.
    w.user_minimize();
    // Drops what closing and minimising recorded, leaving only the calls of the menu item to
    // compare.
    w.calls.clear();
    main_tray()->click_item("show");
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_TRUE(w.visible && !w.minimized && w.focused);

    // Only the release of a left click shows the window.
    w.calls.clear();
    auto* tray = main_tray();
    // Each of these four events differs from the accepted one in its button, its state or its
    // kind. Acting on the press as well as the release would bring the window forward twice for
    // one click.
    tray->sink.on_tray_event({fw::TrayEventKind::Click, fw::MouseButton::Left, fw::ButtonState::Down});
    tray->sink.on_tray_event({fw::TrayEventKind::Click, fw::MouseButton::Right, fw::ButtonState::Up});
    tray->sink.on_tray_event({fw::TrayEventKind::DoubleClick, fw::MouseButton::Left, fw::ButtonState::Up});
    tray->sink.on_tray_event({fw::TrayEventKind::Enter, fw::MouseButton::Left, fw::ButtonState::Up});
    EXPECT_TRUE(w.calls.empty());
    tray->sink.on_tray_event({fw::TrayEventKind::Click, fw::MouseButton::Left, fw::ButtonState::Up});
    EXPECT_EQ(w.calls.size(), 3u);

    // A click on a notification the tray showed brings the hidden window back too.
    EXPECT_FALSE(w.user_close());
    // Cleared after the close, so the hide is not part of the list compared below.
    w.calls.clear();
    tray->sink.on_tray_event({fw::TrayEventKind::NotificationClick, fw::MouseButton::Left, fw::ButtonState::Up});
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
    EXPECT_TRUE(w.visible);
}

// The window must stay within the user's reach: it may be hidden only while a tray icon can bring
// it back, and otherwise has to be at least in the task bar. The test takes the tray host away,
// gives it back and takes it away again to cover a visible and a hidden window.
TEST_F(Lifecycle, WithoutATrayHostCloseMinimisesAndAHiddenWindowIsShownMinimised) {
    start();
    auto& w = main_window();
    auto* tray = main_tray();
    // GNOME as installed: no StatusNotifierWatcher owns its bus name, so nothing draws the icon.
    tray->host_changes(false);
    EXPECT_TRUE(w.visible) << "a shown window stays";
    EXPECT_FALSE(w.user_close());
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.minimized) << "closed without a tray: to the task bar, not out of reach";
    EXPECT_FALSE(w.closed);

    // A panel with a tray starts: closing hides again, and the icon leads back.
    tray->host_changes(true);
    // Undoes the minimising from the step before, so the next close starts from a normally shown
    // window.
    main_tray()->click_item("show");
    EXPECT_FALSE(w.user_close());
    EXPECT_FALSE(w.visible);

    // The panel ends while the window is hidden: nothing would lead back, so it is shown minimised.
    tray->host_changes(false);
    EXPECT_TRUE(w.visible);
    EXPECT_TRUE(w.minimized);
}

TEST_F(Lifecycle, AClickOnANotificationBringsTheWindowForward) {
    start();
    auto& w = main_window();
    EXPECT_FALSE(w.user_close());
    // Calling an empty std::function would throw, so the test stops here if the shell set no
    // handler.
    ASSERT_TRUE(platform.notification_click);
    w.calls.clear();
    // This handler belongs to the platform and is a different route from the tray's
    // NotificationClick event; both have to lead to the same three calls.
    platform.notification_click();
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(Lifecycle, TheEndOfADownloadIsToldInTheProductsWords) {
    const auto folder = std::filesystem::temp_directory_path() / "dravlen-lifecycle-downloads";
    // Removes what an earlier run that broke off may have left, since a leftover "report (1).pdf"
    // would change the name chosen now.
    std::filesystem::remove_all(folder);
    // A report.pdf is written here before the download starts. The name is then taken, so the
    // download has to be saved as "report (1).pdf" and the user's file is kept.
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "report.pdf") << "the user's own"; }
    platform.download_folder = folder;
    start();
    const std::string product(build::kProductName);
    // u8string() yields char8_t text, which does not convert to std::string, so it is copied over
    // byte by byte where the expected message is built.
    std::u8string where = folder.u8string();
    struct Case {
        std::string suggested;
        std::pair<std::string, std::string> notification;
    } cases[] = {
        {"report.pdf",
         {product + ": download complete", "Saved \"report (1).pdf\" in " + std::string(where.begin(), where.end())}},
        {"run.sh",
         {product + ": download not saved", "\"run.sh\" was not saved: files of this type can run as programs"}},
    };
    const std::string workbench = region_list().front().url;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        platform.notifications.clear();
        auto& window = main_window();
        window.current_url = workbench;
        window.page_navigates(workbench + "files/" + c.suggested, fw::NavigationFrame::Main, true);
        fw::fake::WebKitDownload download(window, workbench + "files/" + c.suggested);
        ASSERT_TRUE(download.start());
        // Data follows only if a destination was given. A refused type such as "run.sh" gets no
        // bytes and no finish, yet its notification must still appear.
        if (download.decide_destination(c.suggested)) {
            download.receive("%PDF");
            download.finish();
        }
        // Exactly one notification per download; the ASSERT also guards the index below.
        ASSERT_EQ(platform.notifications.size(), 1u);
        EXPECT_EQ(platform.notifications[0], c.notification);
    }
    std::filesystem::remove_all(folder);
}

TEST_F(Lifecycle, ShowKeepsGoingPastFailures) {
    start();
    auto& w = main_window();
    // Failing calls are recorded like the others, so the full list proves that the shell goes on
    // to set_focus and does not stop at the first error. A window that could not be unminimised
    // may still be brought forward.
    w.failing = {"show", "unminimize"};
    w.calls.clear();
    main_tray()->click_item("show");
    EXPECT_EQ(w.calls, (std::vector<std::string>{"show", "unminimize", "set_focus"}));
}

TEST_F(Lifecycle, StatusItemsSendPresenceEveryClick) {
    start();
    std::vector<std::string> in_process;
    // Listens inside the process next to the page's listener, to show that both get the same
    // payloads in the same order.
    app->listeners().listen("desktop://tray-status", [&](const fw::Json& p) { in_process.push_back(p.dump()); });
    auto page = listening_workbench(platform, "desktop://tray-status");
    auto* tray = main_tray();
    // The menu says "away", but the value sent is "busy"; pages depend on the payload and not on
    // the label.
    tray->click_item("status_away");
    tray->click_item("status_online");
    // The second click on the same status changes nothing, but it is sent all the same.
    tray->click_item("status_online");
    settle(platform, *page, 3);
    const std::vector<std::string> expected{"\"busy\"", "\"online\"", "\"online\""};
    EXPECT_EQ(in_process, expected);
    EXPECT_EQ(heard(*page, "desktop://tray-status"), expected);
    EXPECT_EQ(page->heard.size(), 3u) << "the page hears nothing else";
}

TEST_F(Lifecycle, LaunchAtLoginFollowsTheRegistrationNotTheMark) {
    start();
    auto* tray = main_tray();
    tray->click_item("autostart");
    // The registration carries the same switch that started_at_login looks for, which is how the
    // next start knows that it came from the login.
    EXPECT_EQ(platform.autostart_args, std::vector<std::string>{"--autostart"});
    EXPECT_TRUE(tray->find("autostart")->checked);
    tray->click_item("autostart");
    EXPECT_FALSE(platform.autostart_args.has_value());
    EXPECT_FALSE(tray->find("autostart")->checked);
    // A registration made behind the menu's back is removed on the next click, whatever the mark.
    platform.autostart_args = std::vector<std::string>{"--autostart"};
    // Going by the mark, still off from the click before, would register once more; the handler
    // has to ask the platform first.
    tray->click_item("autostart");
    EXPECT_FALSE(platform.autostart_args.has_value());
}

TEST_F(Lifecycle, QuitEndsWithZeroAndOtherIdsDoNothing) {
    start();
    auto* tray = main_tray();
    // Ids are compared exactly: "Quit" is the label, while the id is "quit".
    tray->sink.on_menu_item("Quit");
    tray->sink.on_menu_item("");
    EXPECT_FALSE(platform.quit_code.has_value());
    // Hidden on purpose, since quitting from the tray must work without a visible window.
    main_window().visible = false;
    tray->click_item("quit");
    // An empty optional never equals 0, so this checks both that the program was told to quit and
    // with which code.
    EXPECT_EQ(platform.quit_code, 0);
}

TEST_F(Lifecycle, SwitchRegionLoadsThePickerAndShowsTheWindow) {
    start();
    auto& w = main_window();
    // The window starts out hidden, as it may be when the user opens the tray menu.
    ASSERT_FALSE(w.user_close());
    w.calls.clear();
    // The item exists only with two regions; its handler is the same either way.
    main_tray()->sink.on_menu_item("region");
    EXPECT_EQ(w.current_url, std::string(build::kAssetOrigin) + "/index.html?pick=1");
    // The picker is loaded before the window is shown, so the order of the list matters here as
    // well.
    EXPECT_EQ(w.calls, (std::vector<std::string>{"navigate", "show", "unminimize", "set_focus"}));
}

// Shares the ShellTest fixture unchanged; the separate name only groups the link tests.
class DeepLinks : public ShellTest {};

TEST_F(DeepLinks, LinkGivenAtLaunchIsPendingWithoutAnEvent) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> pending;
    } cases[] = {
        {{"/p", "dravlen://chat/42"}, "dravlen://chat/42"},
        {{"/p", "DRAVLEN://chat/42"}, "dravlen://chat/42"},
        {{"/p", "dravlen://"}, "dravlen://"},
        {{"/p", "dravlen:chat/42"}, std::nullopt},
        {{"/p", "dravlen://chat/42", "--autostart"}, std::nullopt},
        {{"/p", "https://x.example/dravlen://"}, std::nullopt},
        {{"/p"}, std::nullopt},
    };
    for (const auto& c : cases) {
        fw::fake::FakePlatform p;
        p.args = c.args;
        auto built = assemble(p, AssembleOptions{testing::unreachable_updater(), probe});
        ASSERT_TRUE(built.ok());
        // Pages and in-process listeners hear the one emitter; this listener is there from the start.
        std::vector<std::string> emitted;
        (*built)->listeners().listen("desktop://deep-link", [&](const fw::Json& l) { emitted.push_back(l.dump()); });
        (*built)->run();
        auto state = (*built)->state().get<ShellState>();
        EXPECT_EQ(state->pending_deep_link, c.pending) << c.args.back();
        // No page can be listening this early, so an event would be lost. The link waits in the
        // state instead, until a page asks for it.
        EXPECT_TRUE(emitted.empty()) << c.args.back();
    }
}

TEST_F(DeepLinks, SecondLaunchWithALinkShowsAnnouncesAndKeepsItPending) {
    start();
    auto& w = main_window();
    auto page = listening_workbench(platform, "desktop://deep-link");
    ASSERT_FALSE(w.user_close());
    ASSERT_TRUE(platform.second_launch);
    platform.second_launch({"/p", "dravlen://chat/1"}, "/home");
    platform.second_launch({"/p", "dravlen://chat/2"}, "/home");
    // Neither this launch nor the next one brings an acceptable link, and they must not clear the
    // one that is pending.
    platform.second_launch({"/p"}, "/home");
    platform.second_launch({"/p", "dravlen://chat/3", "--autostart"}, "/home");
    EXPECT_TRUE(w.visible && w.focused);
    settle(platform, *page, 2);
    EXPECT_EQ(heard(*page, "desktop://deep-link"),
              (std::vector<std::string>{"\"dravlen://chat/1\"", "\"dravlen://chat/2\""}));
    EXPECT_EQ(page->heard.size(), 2u);
    // Every good link is announced, but only the newest stays pending: "chat/2" has replaced
    // "chat/1". A page that was not listening in time still gets the last link this way.
    auto link = call("take_pending_deep_link", fw::Json::object(), region_list().front().url);
    EXPECT_EQ(*link, "dravlen://chat/2");
}

// One later launch is one user action with one activation token: the window is brought forward
// once and that present carries the token, whether or not the launch brought a link. A second
// present would carry none, which GNOME turns into a "needs attention" note and Windows into a
// flashing taskbar button.
TEST_F(DeepLinks, ALaterLaunchPresentsTheWindowOnceWithItsToken) {
    const std::vector<std::string> shown{"show", "unminimize", "set_focus"};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> announced;  // the deep-link events' payloads
        // False only for the toggle switch, a launch that must leave a hidden window hidden.
        bool presents = true;
    } cases[] = {
        {{"/p"}, {}},
        {{"/p", "dravlen://chat/42"}, {"\"dravlen://chat/42\""}},
        {{"/p", "DRAVLEN://chat/42"}, {"\"dravlen://chat/42\""}},
        {{"/p", "dravlen://"}, {"\"dravlen://\""}},
        // The scheme's link without its slashes: the link facility reports it, the shell refuses it.
        {{"/p", "dravlen:chat/42"}, {}},
        {{"/p", "https://a.example/"}, {}},
        // A later --autostart is no request to stay hidden: the user started the program again.
        {{"/p", "--autostart"}, {}},
        {{"/p", "--hidden"}, {}},
        {{"/p", "dravlen://chat/42", "--autostart"}, {}},
        {{"/p", "--autostart", "dravlen://chat/42"}, {}},
        {{"/p", "--toggle-launch-at-login"}, {}, false},
        {{"/p", "--toggle-launch-at-login"}, {}, false},
    };
    // One running shell serves all the cases, so each round has to hide the window and empty the
    // recorded lists before it launches.
    start();
    auto& w = main_window();
    std::vector<std::string> announced;
    app->listeners().listen("desktop://deep-link", [&](const fw::Json& l) { announced.push_back(l.dump()); });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        ASSERT_FALSE(w.user_close());
        w.calls.clear();
        w.presented_with.clear();
        announced.clear();
        // Each case has its own token, "launch-token-0" and so on, so one kept from an earlier
        // launch would be noticed.
        const std::string token = "launch-token-" + std::to_string(i);
        platform.later_launch(c.args, token);
        EXPECT_EQ(announced, c.announced) << line;
        if (c.presents) {
            EXPECT_EQ(w.calls, shown) << line;
            // A list with exactly one entry proves both halves: the window was presented once, and
            // with this launch's token.
            EXPECT_EQ(w.presented_with, std::vector<std::string>{token}) << line;
            EXPECT_TRUE(w.visible && w.focused) << line;
        } else {
            EXPECT_TRUE(w.calls.empty()) << line;
            EXPECT_FALSE(w.visible) << line;
        }
    }
}

TEST_F(DeepLinks, PayloadsThatAreNotArraysOfUrlsAreIgnored) {
    start();
    auto page = listening_workbench(platform, "desktop://deep-link");
    // The payloads go from no JSON at all, over JSON of the wrong shape, to arrays whose entries
    // are no acceptable links. The last one starts with spaces, as does the good payload below, so
    // leading space is not what gets it refused.
    for (const char* payload :
         {"", "{}", "\"dravlen://x\"", "[1]", "[\"not a url\"]", "[\"https://a.example\"]", "[", "  [\"dravlen:x\"]"}) {
        handle_deep_links(*app, payload);
    }
    // The good one comes last, so anything the others had sent would be heard before it.
    handle_deep_links(*app, "  [\"https://a.example\", \"dravlen://ok\"]");
    settle(platform, *page, 1);
    EXPECT_EQ(heard(*page, "desktop://deep-link"), std::vector<std::string>{"\"dravlen://ok\""});
    EXPECT_EQ(page->heard.size(), 1u);
}

TEST_F(Lifecycle, LaterCopyEndsWithZeroAndTouchesNothing) {
    // Set before start(), because whether this is the first copy has to be known before anything
    // is built.
    platform.primary = false;
    start();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(platform.window(std::string(kMainWindow)), nullptr);
    EXPECT_EQ(main_tray(), nullptr);
    // Even the config folder must not appear: the copy already running owns those files, and a
    // second one must not write beside it.
    EXPECT_FALSE(std::filesystem::exists(config_dir()));
}

}  // namespace
}  // namespace dravlen::shell
