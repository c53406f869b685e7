#include "framework/core/window_state/window_state_facility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/core/base/private_folder.hpp"
#include "tests/unit/window_state/fake_app.hpp"

namespace dravlen::fw {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppId = "com.dravlen.test";

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = create_private_folder({}, "window-state-");
        ASSERT_TRUE(made.ok()) << made.error();
        root_ = *made;
        platform_.config_root = root_;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path state_file() const { return root_ / kAppId / ".window-state.json"; }

    void save_records(const WindowRecords& records) { write_text(state_file(), serialize_window_records(records)); }

    // One run of the program: build the app (which loads the file), create `main` as the startup
    // sequence does, hidden when launched at login.
    fake::FakeWindow& start(bool autostart = false) {
        auto facility = std::make_unique<WindowStateFacility>();
        facility_ = facility.get();
        app_ = testing::build_app(platform_, std::move(facility), kAppId, listener_, end_);
        EXPECT_NE(app_, nullptr);
        auto options = testing::main_window_options(!autostart);
        options.attrs.min_width = min_width_;
        options.attrs.min_height = min_height_;
        auto created = app_->create_window(std::move(options));
        EXPECT_TRUE(created.ok());
        return *platform_.window("main");
    }

    void quit() {
        EXPECT_EQ(app_->run(), 0);
        app_.reset();
    }

    // The shell's close handler: the window only hides.
    void close_hides() {
        listener_ = [](App&, WindowEventContext& ctx) {
            if (ctx.event.kind != WindowEventKind::CloseRequested) return;
            ctx.prevent_close();
            (void)ctx.window.hide();
        };
    }

    fs::path root_;
    double min_width_ = 0, min_height_ = 0;
    WindowEventListener listener_;
    std::function<void()> end_;
    fake::FakePlatform platform_;
    std::unique_ptr<App> app_;
    WindowStateFacility* facility_ = nullptr;
};

TEST_F(WindowStateTest, VisibilityAtStartupFollowsTheRecordAndTheLaunchMode) {
    enum class Saved { None, Default, Visible, Hidden };
    struct Case {
        bool autostart;
        Saved saved;
        bool visible;
        bool focused;
    };
    const Case cases[] = {
        {false, Saved::None, true, true},    {false, Saved::Default, true, true},
        {false, Saved::Visible, true, true}, {false, Saved::Hidden, true, false},
        {true, Saved::None, true, true},     {true, Saved::Default, true, true},
        {true, Saved::Visible, true, true},  {true, Saved::Hidden, false, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / kAppId);
        WindowRecord r{1000, 700, 40, 50, 40, 50, false, c.saved != Saved::Hidden, true, false};
        if (c.saved == Saved::Default) r = WindowRecord{};
        if (c.saved != Saved::None) save_records({{"main", r}});

        auto& w = start(c.autostart);
        const std::string what = "autostart=" + std::to_string(c.autostart) + " saved=" + std::to_string(int(c.saved));
        EXPECT_EQ(w.visible, c.visible) << what;
        EXPECT_EQ(w.focused, c.focused) << what;
        if (c.saved == Saved::Visible || c.saved == Saved::Hidden) {
            EXPECT_EQ(w.geometry.x, 40) << what;
            EXPECT_EQ(w.geometry.width, 1000u) << what;
        } else {
            // Nothing to restore: the window keeps what it was created with, now captured.
            EXPECT_EQ(w.geometry.x, 100) << what;
            EXPECT_EQ(facility_->record("main")->width, 1280u) << what;
        }
        quit();
    }
}

TEST_F(WindowStateTest, QuitWritesTheStateAndTheNextStartRestoresIt) {
    auto& w = start();
    w.user_move(300, 200);
    w.geometry.width = 1000;
    w.geometry.height = 640;
    w.decorated = false;
    quit();

    auto saved = parse_window_records(read_text(state_file()));
    ASSERT_EQ(saved.count("main"), 1u);
    EXPECT_EQ(saved.at("main"), (WindowRecord{1000, 640, 300, 200, 100, 100, false, true, false, false}));
    EXPECT_NE(read_text(state_file()).find("\n  \"main\": {\n    \"width\": 1000,"), std::string::npos);
    // The rename leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / kAppId), fs::directory_iterator()), 1);

    auto& again = start(/*autostart=*/true);
    EXPECT_EQ(again.geometry.x, 300);
    EXPECT_EQ(again.geometry.y, 200);
    EXPECT_EQ(again.geometry.width, 1000u);
    EXPECT_FALSE(again.decorated);
    EXPECT_TRUE(again.visible);
    quit();
}

TEST_F(WindowStateTest, FirstWindowAndALargerSavedSizeFitTheWorkAreaAndTheFitIsWhatIsSaved) {
    // A 1280x800 laptop whose desktop keeps a 27 px bar at the top.
    platform_.monitor_list = {MonitorInfo{0, 0, 1280, 800, 1.0, 0, 27, 1280, 773, true}};
    min_width_ = 960;
    min_height_ = 600;
    auto& w = start();
    EXPECT_GE(w.geometry.y, 27);
    EXPECT_LE(w.geometry.y + static_cast<int32_t>(w.geometry.height), 800);
    EXPECT_EQ(w.geometry.height, 735u);
    EXPECT_EQ(w.geometry.width, 1216u);
    EXPECT_FALSE(w.maximized);
    ASSERT_TRUE(w.first_shown_geometry.has_value());
    EXPECT_EQ(w.first_shown_geometry->height, 735u) << "on screen only once fitted";
    quit();
    auto saved = parse_window_records(read_text(state_file()));
    EXPECT_EQ(saved.at("main").height, 735u);
    EXPECT_FALSE(saved.at("main").maximized);

    // Saved on a big monitor, started on a smaller one: fitted, not handed over too large.
    save_records({{"main", WindowRecord{1000, 700, 400, 300, 400, 300, false, true, true, false}}});
    platform_.monitor_list = {MonitorInfo{0, 0, 1024, 680, 1.0, 0, 0, 1024, 650, true}};
    auto& small = start();
    EXPECT_EQ(small.geometry.height, 650u);
    EXPECT_EQ(small.geometry.y, 0);
    EXPECT_EQ(small.geometry.x, 24);
    ASSERT_TRUE(small.first_shown_geometry.has_value());
    EXPECT_EQ(small.first_shown_geometry->height, 650u) << "on screen only once fitted";
    quit();

    // A work area below the minimum: the minimum is kept.
    platform_.monitor_list = {MonitorInfo{0, 0, 800, 600, 1.0, 0, 0, 800, 560, true}};
    fs::remove_all(root_ / kAppId);
    auto& tiny = start();
    EXPECT_EQ(tiny.geometry.width, 960u);
    EXPECT_EQ(tiny.geometry.height, 600u);
    quit();
}

TEST_F(WindowStateTest, AFrameLearntOnceOnScreenRefitsTheWindow) {
    platform_.monitor_list = {MonitorInfo{0, 0, 1400, 800, 1.0, 0, 0, 1400, 800, true}};
    auto& w = start();
    EXPECT_EQ(w.geometry.height, 800u);
    // The window manager framed it with a title bar once it was on screen.
    w.frame_extents = FrameInsets{1, 24, 1, 1};
    w.sink.on_window_event(WindowEvent{WindowEventKind::Framed});
    EXPECT_EQ(w.geometry.height, 775u);
    EXPECT_EQ(w.geometry.y, 0);
    quit();
}

TEST_F(WindowStateTest, WhereTheWindowSystemTellsNoPlaceOnlySizeAndStateAreKept) {
    // Saved under X11; this session is Wayland, where GTK reports the shadow's offset as the place.
    save_records({{"main", WindowRecord{1000, 700, 300, 200, 300, 200, false, true, true, false}}});
    platform_.windows_know_their_place = false;
    close_hides();
    auto& w = start();
    platform_.drain();  // the restore has settled
    w.user_move(26, 23);
    w.user_resize(1100, 720);
    EXPECT_FALSE(w.user_close());
    (void)w.show();
    w.user_move(26, 23);
    w.maximized = true;
    quit();
    auto saved = parse_window_records(read_text(state_file())).at("main");
    EXPECT_EQ((std::tuple{saved.x, saved.y, saved.prev_x, saved.prev_y}), (std::tuple{300, 200, 300, 200}))
        << "the X11 place is kept as it was";
    EXPECT_EQ(saved.width, 1100u);
    EXPECT_TRUE(saved.maximized);

    // A first start there records no place at all.
    fs::remove_all(root_ / kAppId);
    auto& fresh = start();
    fresh.geometry.x = 26;
    fresh.geometry.y = 23;
    quit();
    auto first = parse_window_records(read_text(state_file())).at("main");
    EXPECT_EQ((std::tuple{first.x, first.y}), (std::tuple{0, 0}));
}

TEST_F(WindowStateTest, HiddenAtQuitStaysHiddenOnALoginStart) {
    auto& w = start();
    w.user_close();  // no listener prevents it here; the window simply goes away hidden
    quit();
    EXPECT_FALSE(parse_window_records(read_text(state_file())).at("main").visible);
    EXPECT_FALSE(start(/*autostart=*/true).visible);
    quit();
}

TEST_F(WindowStateTest, MaximisedOnASecondMonitorThatIsGoneComesBackMaximisedWithoutItsPosition) {
    platform_.monitor_list = {{0, 0, 1920, 1080, 1.0}, {1920, 0, 1920, 1080, 1.0}};
    auto& w = start();
    w.user_move(2100, 150);       // dragged to the second monitor
    w.maximized = true;           // maximised there: the window manager moves it to the corner
    w.user_move(1920, 0);
    w.geometry.width = 1920;
    w.geometry.height = 1050;
    quit();
    auto saved = parse_window_records(read_text(state_file())).at("main");
    EXPECT_EQ(saved, (WindowRecord{1280, 820, 1920, 0, 2100, 150, true, true, true, false}));

    auto& on_both = start();
    platform_.drain();  // on screen: now it is maximised
    EXPECT_TRUE(on_both.maximized);
    EXPECT_EQ(on_both.geometry.x, 2100) << "restored to its normal position";
    quit();

    platform_.monitor_list = {{0, 0, 1920, 1080, 1.0}};
    auto& on_one = start();
    platform_.drain();
    EXPECT_TRUE(on_one.maximized);
    EXPECT_EQ(on_one.geometry.x, 100) << "no corner on a remaining monitor: the system's place";
    EXPECT_EQ(on_one.geometry.width, 1280u);
    quit();
}

TEST_F(WindowStateTest, MovesAreNotRecordedWhileMinimisedOrWhileTheRestoreSettles) {
    save_records({{"main", WindowRecord{800, 600, 40, 50, 0, 0, false, true, true, false}}});
    auto& w = start();
    // The backend reports the restore's own move after the restore returned.
    w.user_move(41, 52);
    EXPECT_EQ(facility_->record("main")->x, 40);
    platform_.drain();

    w.user_move(500, 400);
    EXPECT_EQ(facility_->record("main")->x, 500);
    EXPECT_EQ(facility_->record("main")->prev_x, 40);

    w.user_minimize();
    w.user_move(-32000, -32000);
    EXPECT_EQ(facility_->record("main")->x, 500);
    quit();
    auto saved = parse_window_records(read_text(state_file())).at("main");
    EXPECT_EQ(saved.x, 500) << "quit while minimised keeps the last normal place";
    EXPECT_EQ(saved.width, 800u);
    EXPECT_TRUE(saved.visible);
}

TEST_F(WindowStateTest, ClosedToTheTrayThenQuitKeepsThePlaceAndSizeItHadOnScreen) {
    close_hides();
    auto& w = start();
    w.user_move(300, 200);
    w.user_resize(1000, 640);
    w.user_close();
    ASSERT_FALSE(w.visible);
    // What GTK reports for a hidden window.
    w.user_move(0, 0);
    w.geometry = {0, 0, 1, 1};
    quit();
    auto saved = parse_window_records(read_text(state_file())).at("main");
    EXPECT_EQ(saved, (WindowRecord{1000, 640, 300, 200, 100, 100, false, false, true, false}));

    auto& again = start(/*autostart=*/true);
    EXPECT_FALSE(again.visible);
    (void)again.show();  // from the tray
    EXPECT_EQ((std::tuple{again.geometry.x, again.geometry.y, again.geometry.width, again.geometry.height}),
              (std::tuple{300, 200, 1000u, 640u}));
    quit();
}

TEST_F(WindowStateTest, MaximisedOrFullscreenAtQuitComesBackSoOnlyOnceOnScreenAtItsNormalGeometry) {
    struct Case {
        const char* what;
        bool fullscreen;
    };
    for (const Case c : {Case{"maximised", false}, Case{"fullscreen", true}}) {
        fs::remove_all(root_ / kAppId);
        auto& w = start();
        platform_.drain();
        w.user_move(300, 200);
        w.user_resize(1000, 700);
        // The window manager moves the window into the state, reports the state, then the size.
        w.user_move(0, 0);
        (c.fullscreen ? w.fullscreen : w.maximized) = true;
        w.user_resize(1920, 1080);
        quit();
        auto saved = parse_window_records(read_text(state_file())).at("main");
        EXPECT_EQ(saved, (WindowRecord{1000, 700, 0, 0, 300, 200, !c.fullscreen, true, true, c.fullscreen})) << c.what;

        auto& again = start();
        EXPECT_FALSE(again.maximized || again.fullscreen) << c.what << ": not before the window is on screen";
        EXPECT_EQ((std::tuple{again.geometry.x, again.geometry.y, again.geometry.width, again.geometry.height}),
                  (std::tuple{300, 200, 1000u, 700u}))
            << c.what;
        platform_.drain();
        EXPECT_EQ(again.maximized, !c.fullscreen) << c.what;
        EXPECT_EQ(again.fullscreen, c.fullscreen) << c.what;
        // The state came after the normal geometry, so the window manager knows where to return.
        auto state_call = std::find(again.calls.begin(), again.calls.end(), c.fullscreen ? "set_fullscreen" : "maximize");
        ASSERT_NE(state_call, again.calls.end()) << c.what;
        EXPECT_LT(std::find(again.calls.begin(), again.calls.end(), "set_size"), state_call) << c.what;
        quit();
        EXPECT_EQ(parse_window_records(read_text(state_file())).at("main"), saved) << c.what << ": unchanged by the restore";
    }
}

TEST_F(WindowStateTest, MaximisedAndHiddenStaysMaximisedUntilShownEvenAcrossRuns) {
    const WindowRecord saved{1000, 700, 0, 0, 300, 200, true, false, true, false};
    save_records({{"main", saved}});
    auto& w = start(/*autostart=*/true);
    platform_.drain();
    EXPECT_FALSE(w.visible);
    EXPECT_FALSE(w.maximized);
    quit();
    EXPECT_EQ(parse_window_records(read_text(state_file())).at("main"), saved);

    auto& again = start(/*autostart=*/true);
    (void)again.show();  // from the tray
    platform_.drain();
    EXPECT_TRUE(again.maximized);
    EXPECT_EQ(again.geometry.x, 300);
    quit();
}

TEST_F(WindowStateTest, TheSessionEndingSavesLikeQuit) {
    close_hides();
    end_ = [this] {
        auto& w = *platform_.window("main");
        w.user_move(640, 360);
        w.user_close();
        ASSERT_TRUE(platform_.end_request) << "the application listens for the end of the session";
        platform_.end_request();
        // The session may end the process as soon as the handler returns.
        auto saved = parse_window_records(read_text(state_file())).at("main");
        EXPECT_EQ((std::tuple{saved.x, saved.y, saved.visible}), (std::tuple{640, 360, false}));
    };
    start();
    EXPECT_EQ(app_->run(), 0);
    app_.reset();
    EXPECT_FALSE(platform_.end_request) << "no handler outlives the application";
    auto saved = parse_window_records(read_text(state_file())).at("main");
    EXPECT_EQ((std::tuple{saved.x, saved.y, saved.visible}), (std::tuple{640, 360, false}));
    end_ = {};
    EXPECT_FALSE(start(/*autostart=*/true).visible);
    quit();
}

TEST_F(WindowStateTest, CloseRequestRefreshesTheRecord) {
    auto& w = start();
    w.geometry = {70, 80, 900, 500};
    w.user_close();
    auto r = facility_->record("main");
    EXPECT_EQ((std::tuple{r->x, r->y, r->width, r->height, r->visible}), (std::tuple{70, 80, 900u, 500u, true}))
        << "refreshed before the window went away";
    quit();
}

TEST_F(WindowStateTest, DamagedFileIsLeftAloneUntilTheSaveAtExit) {
    const std::string damaged = "{\n  \"main\": {\n    \"width\": 10";
    write_text(state_file(), damaged);
    auto& w = start();
    EXPECT_TRUE(w.visible);
    EXPECT_EQ(w.geometry.x, 100);
    EXPECT_EQ(read_text(state_file()), damaged);
    quit();
    EXPECT_EQ(parse_window_records(read_text(state_file())).at("main").width, 1280u);
}

TEST_F(WindowStateTest, RecordsOfOtherWindowsSurviveTheSave) {
    WindowRecord other{640, 480, 5, 6, 7, 8, false, false, true, false};
    save_records({{"settings", other}});
    start();
    quit();
    auto saved = parse_window_records(read_text(state_file()));
    EXPECT_EQ(saved.at("settings"), other);
    EXPECT_EQ(saved.count("main"), 1u);
}

TEST_F(WindowStateTest, NoConfigurationFolderMeansNoFile) {
    platform_.config_root.reset();
    auto& w = start();
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(facility_->file_path().has_value());
    quit();
    EXPECT_FALSE(fs::exists(state_file()));
}

TEST_F(WindowStateTest, FailedSaveLeavesNoTemporaryFileBehind) {
    // A folder where the file should be: the final rename cannot replace it.
    fs::create_directories(state_file());
    start();
    auto saved = facility_->save(*app_);
    ASSERT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error().empty());
    quit();
    EXPECT_TRUE(fs::is_directory(state_file()));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / kAppId), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace dravlen::fw
