// The download tracker behind a real core window, driven by the fake platform's models of the two
// engines: which downloads are kept, the files they end up in, what is left when they fail, and
// what the user is told.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "framework/backends/fake/fake_download.hpp"
#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

namespace fs = std::filesystem;
using fake::WebKitDownload;
using fake::WebView2Download;

// The origin whose pages may download in the main window. The port belongs to it: a page on port
// 8602 of the same host is refused below.
constexpr const char* kRegion = "http://127.0.0.1:8601";
const std::string kWorkbench = std::string(kRegion) + "/app";
const std::string kReport = std::string(kRegion) + "/files/report.pdf";

// The two models report a download differently. WebKitGTK starts it and asks for a destination in
// a second step; WebView2 brings its own default path along with the start, so the decision and
// the name fall together.
enum class Engine { WebKit, WebView2 };
const char* engine_name(Engine e) { return e == Engine::WebKit ? "WebKitGTK" : "WebView2"; }

// A file that cannot be opened reads as an empty string, so comparing with the expected content
// also checks that the file exists.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// In C++20 u8string() yields char8_t, which is copied byte by byte into a plain string. The result
// is UTF-8 on every platform, unlike path::string() on Windows.
std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Gives each test its own download folder and an app with one window on the fake platform. Tests
// play the engine through the window's sink or a download model, then look at the files in the
// folder and at what the window's handler was told.
class DownloadTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            // Parameterised tests have a slash in their names, which would turn the folder name
            // into a nested path.
            if (c == '/') c = '-';
        }
        root = fs::temp_directory_path() / ("dravlen-download-tracker-" + name);
        // Clears what an interrupted earlier run may have left. The download folder itself is not
        // created here, so saving has to make it.
        fs::remove_all(root);
        folder = root / "Downloads";
        platform.download_folder = folder;
        open();
    }

    // A fresh app and window: nothing remembered of earlier navigations.
    void open() {
        // The pointer is only borrowed from the app's window, so it is cleared before the app
        // goes.
        window = nullptr;
        app.reset();
        AppContext context;
        context.package.name = "DRAVLEN";
        context.package.identifier = "com.example.shell";
        auto built = AppBuilder().build(platform, std::move(context));
        ASSERT_TRUE(built) << built.error();
        app = std::move(*built);
        WindowOptions options;
        options.attrs.label = "main";
        options.attrs.url = kWorkbench;
        // Downloads are accepted for this origin only. A window without this option takes none, as
        // the window labelled "other" shows.
        options.download_origins = {kRegion};
        // Records one pair per announcement. A saved download has a path and an empty failure; a
        // failed one has an empty path and the reason.
        options.on_download_finished = [this](const std::string& saved, const std::string& failure) {
            told.emplace_back(saved, failure);
        };
        ASSERT_TRUE(app->create_window(std::move(options)));
        window = platform.window("main");
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override {
        // The app goes first, so that downloads still running are ended before their files are
        // removed. The error code keeps a failed cleanup from throwing.
        app.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Lists every entry, including claimed names and the engines' working files. A folder that
    // does not exist gives an empty set, because the iterator with an error code starts at its
    // end.
    std::set<std::string> files() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(utf8(entry.path().filename()));
        return names;
    }

    // The user clicks a link to `url` on the top page, and the engine turns it into a download.
    void click(const std::string& url) { window->page_navigates(url, NavigationFrame::Main, true); }

    // One download from its start to its end with either engine. The saved file, or nothing.
    std::optional<fs::path> save(Engine engine, const std::string& url, const std::string& suggested,
                                 const std::string& bytes = "%PDF-1.4\n") {
        if (engine == Engine::WebKit) {
            WebKitDownload d(*window, url);
            // Refusal can come at the start, when nobody asked for the download, or at the
            // destination, when the name or folder will not do.
            if (!d.start() || !d.decide_destination(suggested)) return std::nullopt;
            d.receive(bytes);
            d.finish();
            EXPECT_EQ(d.engine().destinations_set, 1);
            // Two levels of optional: the outer one is empty until an end was reported, the inner
            // one holds the failure text. Success is an outer value with nothing inside.
            if (!d.reported_end() || d.reported_end()->has_value()) return std::nullopt;  // failed, or never ended
            return d.engine().destination;
        }
        // The suggested name arrives as the tail of a full path in a folder of the engine's
        // choosing. Only its last part may count, and the result must land in the test's folder.
        WebView2Download d(*window, url, "C:\\engine-default\\" + suggested);
        if (!d.starting()) return std::nullopt;
        EXPECT_EQ(d.engine().destinations_set, 1) << "the engine would have written to its own default path";
        d.receive(bytes);
        d.complete();
        if (!d.reported_end() || d.reported_end()->has_value()) return std::nullopt;  // failed, or never ended
        return d.result_path();
    }

    // Declared before the app so that it is destroyed after it: the app is built on this platform.
    fake::FakePlatform platform;
    std::unique_ptr<App> app;
    fake::FakeWindow* window = nullptr;
    fs::path root, folder;
    std::vector<std::pair<std::string, std::string>> told;  // what the window's handler heard: saved, failure
};

// A download is kept when the user's click can be matched to it and the page on top belongs to the
// allowed origin. Everything else must leave no file and cause no announcement.
TEST_F(DownloadTrackerTest, OnlyTheDownloadTheUserClickedForIsKept) {
    struct Navigation {
        std::string url;
        bool gesture;
        // Marks the engine's second question about the same navigation, now with the response in
        // hand. It carries no gesture, yet must not cancel the click; the same request without
        // this mark counts as a script's navigation and does cancel it.
        bool response_check = false;
    };
    // Thirty-two different addresses without a gesture, enough to fill the memory of recent
    // navigations.
    std::vector<Navigation> flood;
    for (int i = 0; i < 32; ++i) flood.push_back({kRegion + std::string("/frame/") + std::to_string(i), false});
    auto with = [](std::vector<Navigation> before, std::vector<Navigation> after) {
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    // Sets the edge of that memory. The click and 31 later navigations make 32 entries, and the
    // click still counts; with all 32 after it there are 33, and the click is the one forgotten.
    std::vector<Navigation> flood_but_one(flood.begin(), flood.end() - 1);
    // 4 << 20 is 4,194,304 characters of payload. An address of that length must still be matched
    // with its click.
    const std::string huge = "data:application/octet-stream;base64," + std::string(4 << 20, 'A');

    using F = NavigationFrame;
    struct Case {
        const char* what;
        std::vector<Navigation> navigations;  // what the engine asked about before the download
        std::string top_page;
        std::string download;
        bool kept;
        std::vector<NavigationFrame> activations = {};  // the user's clicks, before the navigations
    } cases[] = {
        {"a click on the workbench", {{kReport, true}}, kWorkbench, kReport, true},
        {"a click, then the engine asks again with the response", {{kReport, true}, {kReport, false, true}},
         kWorkbench, kReport, true},
        {"a click among other navigations", {{kRegion + std::string("/a"), false}, {kReport, true}, {"https://ads.example/", false}},
         kWorkbench, kReport, true},
        {"no navigation at all", {}, kWorkbench, kReport, false},
        {"a script's navigation", {{kReport, false}}, kWorkbench, kReport, false},
        {"a click, then a script to the same address", {{kReport, true}, {kReport, false}}, kWorkbench, kReport, false},
        {"a click on another address", {{kRegion + std::string("/files/other.pdf"), true}}, kWorkbench, kReport, false},
        {"the click 31 navigations ago", with({{kReport, true}}, flood_but_one), kWorkbench, kReport, true},
        {"the click pushed out by 32 later navigations", with({{kReport, true}}, flood), kWorkbench, kReport, false},
        {"a click on a data: address of megabytes", {{huge, true}}, kWorkbench, huge, true},
        {"a click while a foreign page is on top", {{kReport, true}}, "https://evil.example/", kReport, false},
        {"a click while the local page is on top", {{kReport, true}}, "dravlen-app://app.invalid/index.html", kReport, false},
        {"a click on the same host, other port", {{kReport, true}}, "http://127.0.0.1:8602/", kReport, false},
        {"a click while nothing is loaded", {{kReport, true}}, "", kReport, false},
        // A link's `download` attribute or a script: no navigation, only the user's activation.
        {"a click on the top page, no navigation", {}, kWorkbench, kReport, true, {F::Main}},
        {"a click in a frame, no navigation", {}, kWorkbench, kReport, false, {F::Sub}},
        {"a click on the top page, then one in a frame", {}, kWorkbench, kReport, false, {F::Main, F::Sub}},
        {"a top page click while a foreign page is on top", {}, "https://evil.example/", kReport, false, {F::Main}},
    };
    for (Engine engine : {Engine::WebKit, Engine::WebView2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(engine_name(engine)) + ": " + c.what);
            // A fresh window for each case, because remembered clicks and navigations would
            // otherwise carry over into the next one.
            open();
            fs::remove_all(folder);
            told.clear();
            for (auto frame : c.activations) window->sink.on_user_activation(frame);
            for (const auto& n : c.navigations) {
                // Sent straight to the sink, so that the gesture and the response mark can be set
                // separately for each request.
                window->sink.on_navigation(NavigationRequest{n.url, NavigationFrame::Main, false, n.gesture, n.response_check});
            }
            // Set after the navigations, so a foreign page that came on top between the click and
            // the download is enough to refuse it.
            window->current_url = c.top_page;
            auto saved = save(engine, c.download, "report.pdf");
            EXPECT_EQ(saved.has_value(), c.kept);
            if (c.kept) {
                EXPECT_EQ(files(), std::set<std::string>{"report.pdf"});
                ASSERT_EQ(told.size(), 1u);
                EXPECT_EQ(told[0], std::make_pair(utf8(folder / "report.pdf"), std::string()));
            } else {
                // The message is evaluated only when the check fails, that is, when the set has a
                // first element.
                EXPECT_TRUE(files().empty()) << "a refused download wrote " << *files().begin();
                EXPECT_TRUE(told.empty()) << "a download nobody asked for was announced";
            }
        }
    }
}

TEST_F(DownloadTrackerTest, AClickIsGoodForOneDownloadAndAFrameOfAnotherWindowForNone) {
    click(kReport);
    ASSERT_TRUE(save(Engine::WebKit, kReport, "report.pdf"));
    // The first download used up the click, so the same address without a new click is refused.
    EXPECT_FALSE(save(Engine::WebKit, kReport, "report.pdf")) << "a script repeated the clicked download";
    // A click without a navigation is likewise good for one download, whichever address it has.
    window->sink.on_user_activation(NavigationFrame::Main);
    ASSERT_TRUE(save(Engine::WebView2, kReport, "report.pdf")) << "a click on the page's own download link";
    EXPECT_FALSE(save(Engine::WebView2, kReport, "report.pdf")) << "a script repeated the clicked download";
    // The second kept download was numbered because report.pdf already existed. With it removed,
    // the check below shows that the two refused repeats wrote nothing.
    fs::remove(folder / "report (1).pdf");
    EXPECT_EQ(files(), std::set<std::string>{"report.pdf"});

    WindowOptions options;
    options.attrs.label = "other";
    options.attrs.url = kWorkbench;  // the workbench, but in a window that takes no downloads
    ASSERT_TRUE(app->create_window(std::move(options)));
    fake::FakeWindow* other = platform.window("other");
    other->page_navigates(kReport, NavigationFrame::Main, true);
    WebKitDownload d(*other, kReport);
    EXPECT_FALSE(d.start());
    // The engine goes from the start directly to its failure. It never asks for a destination, so
    // no name was claimed.
    EXPECT_EQ(d.signals(), (std::vector<std::string>{"download-started", "failed", "finished"}));
}

TEST_F(DownloadTrackerTest, NamesStayInsideTheFolderAndRunnableOnesAreRefusedWithAWord) {
    struct Case {
        // Only the part after the last slash or backslash counts. Each character that is not
        // allowed, and each byte that is not valid UTF-8, becomes an underscore: the six in the
        // "what" case give six. Windows device names get a leading underscore, in any case and
        // also with an extension. Names with nothing left, and types a system would run, are
        // refused.
        std::string suggested;
        std::string saved;  // empty: refused
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\System32\\evil.txt", "evil.txt"},
        {"..\\..\\x.txt", "x.txt"},
        {"a:b.txt", "a_b.txt"},
        {"NUL.txt", "_NUL.txt"},
        {"com1", "_com1"},
        {"what?<>|*\".txt", "what______.txt"},
        {"\xff\xfe.txt", "__.txt"},
        {"..", ""},
        {"", ""},
        {"dir/", ""},
        {"setup.exe", ""},
        {"x.desktop", ""},
        {"run.js", ""},
    };
    for (Engine engine : {Engine::WebKit, Engine::WebView2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(engine_name(engine)) + ": '" + c.suggested + "'");
            fs::remove_all(folder);
            told.clear();
            // A click is good for one download, so each case needs its own.
            click(kReport);
            auto saved = save(engine, kReport, c.suggested);
            // Unlike a download nobody asked for, a clicked one is answered with exactly one
            // announcement, also when its name is refused.
            ASSERT_EQ(told.size(), 1u) << "the user clicked and was not told what came of it";
            if (c.saved.empty()) {
                EXPECT_FALSE(saved);
                EXPECT_TRUE(files().empty());
                EXPECT_EQ(told[0].first, "") << "nothing was saved";
                EXPECT_FALSE(told[0].second.empty());
                continue;
            }
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->parent_path(), folder);
            EXPECT_EQ(files(), std::set<std::string>{c.saved});
            // The expected name is UTF-8, so the path is built from a char8_t string; a plain one
            // would be read in the local code page on Windows.
            EXPECT_EQ(read(folder / fs::path(std::u8string(c.saved.begin(), c.saved.end()))), "%PDF-1.4\n");
            EXPECT_EQ(told[0], std::make_pair(utf8(*saved), std::string()));
        }
    }
}

TEST_F(DownloadTrackerTest, AVeryLongNameIsShortenedAndStillNumbered) {
    std::string stem;
    // The letter takes two bytes in UTF-8, so the stem is 600 bytes long, well over the 255 that
    // common file systems allow for a name.
    for (int i = 0; i < 300; ++i) stem += "é";
    for (Engine engine : {Engine::WebKit, Engine::WebView2}) {
        SCOPED_TRACE(engine_name(engine));
        fs::remove_all(folder);
        click(kReport);
        auto first = save(engine, kReport, stem + ".pdf");
        click(kReport);
        auto second = save(engine, kReport, stem + ".pdf");
        ASSERT_TRUE(first && second);
        EXPECT_NE(*first, *second);
        for (const auto& path : {*first, *second}) {
            std::string name = utf8(path.filename());
            // The limit is in bytes and holds for the numbered name too, so the stem has to give
            // way to both the number and the extension.
            EXPECT_LE(name.size(), 255u);
            EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
        }
        // Both names shorten to the same text, so the second gets its number, placed before the
        // extension.
        EXPECT_NE(utf8(second->filename()).find(" (1).pdf"), std::string::npos);
    }
}

TEST_F(DownloadTrackerTest, AnExistingFileLinkOrFolderOfThatNameIsNeverTouched) {
    for (Engine engine : {Engine::WebKit, Engine::WebView2}) {
        SCOPED_TRACE(engine_name(engine));
        fs::remove_all(root);
        // Occupies the first three candidates in different ways: report.pdf is a file, number 1 a
        // folder and number 2 a link to a file outside. The first free name is then number 3, or
        // number 2 where the link could not be made.
        fs::create_directories(folder / "report (1).pdf");  // a folder of that name
        write(folder / "report.pdf", "the user's own report");
        write(root / "elsewhere.pdf", "outside the folder");
        std::error_code ec;
        fs::create_symlink(root / "elsewhere.pdf", folder / "report (2).pdf", ec);
        bool have_link = !ec;  // a system without links for this user still has the rest to show

        click(kReport);
        // Different content from the files already there, so writing into one of them, or through
        // the link, would show in the reads below.
        auto saved = save(engine, kReport, "report.pdf", "the new report");
        ASSERT_TRUE(saved);
        EXPECT_EQ(utf8(saved->filename()), have_link ? "report (3).pdf" : "report (2).pdf");
        EXPECT_EQ(read(*saved), "the new report");
        EXPECT_EQ(read(folder / "report.pdf"), "the user's own report");
        EXPECT_TRUE(fs::is_directory(folder / "report (1).pdf"));
        EXPECT_EQ(read(root / "elsewhere.pdf"), "outside the folder") << "a planted link was followed";
    }
}

TEST_F(DownloadTrackerTest, AFailedDownloadLeavesNothingAndSaysWhy) {
    struct Case {
        const char* what;
        Engine engine;
        bool bytes_first;
        // No error comes from the engine in this case. Only the comparison of received with
        // announced bytes can reveal that the file is incomplete.
        bool cut_short;  // the engine calls it complete, with less than the server announced
        const char* told;
    } cases[] = {
        {"WebKitGTK fails after some data", Engine::WebKit, true, false, "Connection reset"},
        {"WebKitGTK fails before any data", Engine::WebKit, false, false, "Connection reset"},
        {"WebKitGTK finishes a transfer the server broke off", Engine::WebKit, true, true, "broke off after 10 of 100 bytes"},
        {"WebView2 is interrupted after some data", Engine::WebView2, true, false, "network failed"},
        {"WebView2 is interrupted before any data", Engine::WebView2, false, false, "network failed"},
        {"WebView2 completes with less than announced", Engine::WebView2, true, true, "broke off after 10 of 100 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        told.clear();
        click(kReport);
        if (c.engine == Engine::WebKit) {
            WebKitDownload d(*window, kReport);
            // Announces 100 bytes, while "half a rep" delivers 10; hence the "10 of 100 bytes" in
            // the expected reason.
            d.announce(100);
            ASSERT_TRUE(d.start() && d.decide_destination("report.pdf"));
            // An empty file holds the name from the moment it is chosen, so a failure before any
            // data still leaves something to remove.
            EXPECT_EQ(files(), std::set<std::string>{"report.pdf"}) << "the name is claimed before the engine writes";
            if (c.bytes_first) d.receive("half a rep");
            if (c.cut_short) {
                d.finish();
                // For the engine this is an ordinary end, so the failure the user hears of is the
                // tracker's own finding.
                EXPECT_EQ(d.signals().back(), "finished");
            } else {
                d.fail("Connection reset by peer");
            }
        } else {
            WebView2Download d(*window, kReport, "C:\\engine\\report.pdf");
            d.announce(100);
            ASSERT_TRUE(d.starting());
            if (c.bytes_first) d.receive("half a rep");
            if (c.cut_short) {
                d.complete();
            } else {
                d.interrupt("network failed");
            }
        }
        EXPECT_TRUE(files().empty()) << "left behind: " << *files().begin();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, "") << "nothing was saved";
        // The engine's reason must reach the user, though it may stand inside a longer text.
        EXPECT_NE(told[0].second.find(c.told), std::string::npos) << told[0].second;
    }

    // The engine gives up before it asks for a name: nothing was claimed, the user still hears.
    told.clear();
    click(kReport);
    WebKitDownload early(*window, kReport);
    ASSERT_TRUE(early.start());
    // Fails between the start and the question for a destination, so the tracker has to report the
    // end of a download that has no file yet.
    early.fail("Cannot resolve host");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].second.find("Cannot resolve host"), std::string::npos);
    EXPECT_TRUE(files().empty());
}

TEST_F(DownloadTrackerTest, WithoutAUsableFolderTheDownloadIsCancelledAndTheUserTold) {
    fs::create_directories(root);
    write(root / "a-file", "");
    // A regular file in the place of a parent folder makes creation fail whatever rights the test
    // runs with, which a folder without write permission would not.
    platform.download_folder = root / "a-file" / "Downloads";  // under a file: cannot be made
    for (Engine engine : {Engine::WebKit, Engine::WebView2}) {
        SCOPED_TRACE(engine_name(engine));
        told.clear();
        click(kReport);
        EXPECT_FALSE(save(engine, kReport, "report.pdf"));
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, "") << "nothing was saved";
        EXPECT_NE(told[0].second.find("download folder"), std::string::npos)
            << told[0].second;
    }
    // Without any folder there is no path to try, and the user must still be told once.
    platform.download_folder.reset();  // the system names none
    told.clear();
    click(kReport);
    EXPECT_FALSE(save(Engine::WebKit, kReport, "report.pdf"));
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(DownloadTrackerTest, TheSavedFileIsNeverExecutableAndTheUserHearsWhereItWent) {
    click(kReport);
    WebKitDownload d(*window, kReport);
    // The extension passes the name rule although the content is a shell script, so what is left
    // to check is the file's mode.
    ASSERT_TRUE(d.start() && d.decide_destination("tool.pdf"));
    d.receive("#!/bin/sh\n");
    // The engine's file came out runnable (a mode the engine or a file system gave it).
    std::error_code ec;
    // Set on the engine's working file before the end is reported, so the bits have to be taken
    // off when the download is completed.
    fs::permissions(d.intermediate(), fs::perms(0755), ec);
    ASSERT_FALSE(ec) << ec.message();
    // Reads the mode back, because a file system may accept the change without keeping it; the
    // check on the saved file makes sense only where it was kept.
    bool system_keeps_execute_bits = (fs::status(d.intermediate()).permissions() & fs::perms::owner_exec) != fs::perms::none;
    d.finish();
    EXPECT_EQ(d.signals(), (std::vector<std::string>{"download-started", "decide-destination", "created-destination",
                                                     "finished"}));
    const fs::path saved = folder / "tool.pdf";
    ASSERT_EQ(read(saved), "#!/bin/sh\n");
    // Windows keeps no such bits: there a file's type is what runs it, and the name rule refuses those.
    if (system_keeps_execute_bits) {
        EXPECT_EQ(fs::status(saved).permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
                  fs::perms::none);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(utf8(saved), std::string()));
}

TEST_F(DownloadTrackerTest, LateRepeatedOrUnknownReportsChangeNothing) {
    click(kReport);
    WebKitDownload d(*window, kReport);
    ASSERT_TRUE(d.start() && d.decide_destination("report.pdf"));
    // The engine asks for a name once more: it keeps the first.
    window->sink.on_download_named(d.id(), "other.pdf");
    // Still one, so the second question did not set a new destination, and the file keeps the name
    // that was claimed for it.
    EXPECT_EQ(d.engine().destinations_set, 1);
    EXPECT_FALSE(d.engine().destination_too_late);
    d.receive("x");
    d.finish();
    ASSERT_EQ(told.size(), 1u);
    // Reports for a download that ended, or that never was, reach nobody.
    window->sink.on_download_ended(d.id(), DownloadEnd{std::string("late failure"), {}, 0});
    // An id no download was given. The same id is then named, which must not claim ghost.pdf; the
    // list of files below would show it.
    window->sink.on_download_ended(d.id() + 100, DownloadEnd{});
    window->sink.on_download_named(d.id() + 100, "ghost.pdf");
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(files(), std::set<std::string>{"report.pdf"});
    EXPECT_EQ(read(folder / "report.pdf"), "x");
}

// Both engines have a download halfway when its surroundings end. The tracker must cancel them and
// remove the claimed names as well as the working files.
TEST_F(DownloadTrackerTest, DownloadsStillRunningWhenTheWindowOrTheProgramGoesAreCancelledAndRemoved) {
    for (bool program_ends : {false, true}) {
        SCOPED_TRACE(program_ends ? "the program ends (its windows stay up to the end)" : "the window goes");
        // The previous round may have ended the app, and its window with it.
        open();
        fs::remove_all(folder);
        told.clear();
        click(kReport);
        auto webkit = std::make_unique<WebKitDownload>(*window, kReport);
        ASSERT_TRUE(webkit->start() && webkit->decide_destination("report.pdf"));
        webkit->receive("half");
        // Each download needs its own click, here for a second address so that two run at once.
        click(kRegion + std::string("/files/b.pdf"));
        auto webview2 = std::make_unique<WebView2Download>(*window, kRegion + std::string("/files/b.pdf"), "C:\\engine\\b.pdf");
        ASSERT_TRUE(webview2->starting());
        webview2->receive("half");
        ASSERT_EQ(files().size(), 4u);  // two claimed names, and the engines' working files

        if (program_ends) {
            // The app object is not destroyed in this round, so the cancelling has to happen by
            // the time run() returns and cannot rely on the window going away.
            EXPECT_EQ(app->run(), 0);
        } else {
            app.reset();
        }
        // The engine models are held by the test, not by the window, so they can still be asked
        // after the app is gone.
        EXPECT_TRUE(webkit->engine().cancelled);
        EXPECT_TRUE(webview2->engine().cancelled);
        EXPECT_TRUE(files().empty()) << "left behind: " << *files().begin();
        // A download cut off by closing is not announced, neither as saved nor as failed.
        EXPECT_TRUE(told.empty());
    }
}

}  // namespace
}  // namespace dravlen::fw
