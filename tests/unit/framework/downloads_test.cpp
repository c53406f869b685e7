// The download rule: which downloads a window accepts and the names they are saved under.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "framework/backends/fake/fake_download.hpp"
#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/downloads/download_rule.hpp"

namespace dravlen::fw {
namespace {

const std::vector<std::string> kRegions = {"http://127.0.0.1:8601", "https://cn.dravlen.example"};

TEST(Downloads, AcceptedOnlyFromAClickWhileTheWorkbenchIsTheTopPage) {
    struct Case {
        const char* name;
        bool gesture;
        const char* top_page;
        std::vector<std::string> trusted;
        bool accepted;
    } cases[] = {
        {"click on the workbench", true, "http://127.0.0.1:8601/app?x#y", kRegions, true},
        {"click on the second region", true, "https://cn.dravlen.example/", kRegions, true},
        {"no click", false, "http://127.0.0.1:8601/app", kRegions, false},
        {"another window", true, "http://127.0.0.1:8601/app", {}, false},
        {"local page on top", true, "dravlen-app://app.invalid/index.html", kRegions, false},
        {"foreign page on top", true, "https://evil.example/", kRegions, false},
        {"same host, other port", true, "http://127.0.0.1:8602/", kRegions, false},
        {"same host, other scheme", true, "https://127.0.0.1:8601/", kRegions, false},
        {"data page on top", true, "data:text/html,x", kRegions, false},
        {"blob of the workbench on top", true, "blob:http://127.0.0.1:8601/uuid", kRegions, true},
        {"nothing loaded", true, "", kRegions, false},
        {"about:blank", true, "about:blank", kRegions, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accept_download(DownloadStart{c.gesture, c.top_page}, c.trusted).ok(), c.accepted) << c.name;
    }
}

TEST(Downloads, NamesArePlainVisibleAndNeverRunnable) {
    struct Case {
        std::string suggested;
        std::string saved;  // empty: refused
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../x", "x"},
        {"../../.ssh/authorized_keys", "authorized_keys"},
        {"/etc/passwd", "passwd"},
        {"C:\\Windows\\evil.txt", "evil.txt"},
        {"dir/", ""},
        {".hidden", "hidden"},
        {"...", ""},
        {"..", ""},
        {"", ""},
        {"   ", ""},
        {"name. . ", "name"},
        {std::string("a\0b.txt", 7), "ab.txt"},
        {"line\nbreak\t\x1b[31m.txt", "linebreak[31m.txt"},
        {"\x7f", ""},
        {"a.desktop", ""},
        {"A.DESKTOP", ""},
        {"x.sh", ""},
        {"installer.run", ""},
        {"tool.AppImage", ""},
        {"setup.exe", ""},
        {"x.desktop.", ""},
        {"x.sh.txt", "x.sh.txt"},
        {"notes.desktop.txt", "notes.desktop.txt"},
        {"Bericht für Müller.pdf", "Bericht für Müller.pdf"},
        // Characters Windows refuses, and ':' that would name a hidden stream of another file.
        {"a:b.txt", "a_b.txt"},
        {"report.pdf:Zone.Identifier", "report.pdf_Zone.Identifier"},
        {"what?<>|*\".txt", "what______.txt"},
        // Windows device names, whatever follows the first dot.
        {"NUL", "_NUL"},
        {"nul.txt", "_nul.txt"},
        {"COM1.tar.gz", "_COM1.tar.gz"},
        {"lpt9 .log", "_lpt9 .log"},
        {"CONOUT$", "_CONOUT$"},
        {"console.txt", "console.txt"},
        {"com10.txt", "com10.txt"},
        {"my nul.txt", "my nul.txt"},
        // Not UTF-8: each stray byte becomes '_', well-formed characters stay.
        {"\xff\xfe.txt", "__.txt"},
        {"\xc0\xaf.txt", "__.txt"},           // an overlong '/'
        {"\xed\xa0\x80.txt", "___.txt"},     // a surrogate
        {"caf\xc3\xa9\xc3.txt", "café_.txt"},  // a sequence cut short
        // More types Windows runs on a double click.
        {"run.js", ""},
        {"page.HTA", ""},
        {"link.url", ""},
        {"panel.cpl", ""},
    };
    for (const auto& c : cases) {
        auto name = safe_download_name(c.suggested);
        if (c.saved.empty()) {
            EXPECT_FALSE(name.ok()) << "'" << c.suggested << "' -> '" << (name ? *name : "") << "'";
        } else {
            ASSERT_TRUE(name.ok()) << c.suggested << ": " << name.error();
            EXPECT_EQ(*name, c.saved);
        }
    }
}

TEST(Downloads, VeryLongNamesKeepTheirTypeAndRoomForACounter) {
    std::string stem;
    for (int i = 0; i < 200; ++i) stem += "é";  // two bytes each: a cut must not split one
    auto name = safe_download_name(stem + ".pdf");
    ASSERT_TRUE(name.ok());
    // The engines write under the name plus a suffix of their own until the download is done.
    EXPECT_LE(numbered_name(*name, kMaxNameCounter).size() + std::string_view(".wkdownload").size(), kMaxFileName);
    EXPECT_EQ(name->substr(name->size() - 4), ".pdf");
    EXPECT_EQ(name->size() % 2, 0u) << "a two-byte character was cut in half";
    auto plain = safe_download_name(std::string(1000, 'a'));
    ASSERT_TRUE(plain.ok());
    EXPECT_LE(numbered_name(*plain, kMaxNameCounter).size(), kMaxFileName);
}

TEST(Downloads, AnExistingFileIsNeverTakenAndTheNextFreeNameIs) {
    EXPECT_EQ(numbered_name("report.pdf", 1), "report (1).pdf");
    EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive (2).tar.gz");
    EXPECT_EQ(numbered_name("README", 3), "README (3)");

    std::set<std::string> folder = {"report.pdf", "report (1).pdf", "other.txt"};
    auto claim = [&](const std::string& name) {
        return folder.insert(name).second ? Claim::Taken : Claim::Exists;
    };
    auto first = claim_download_name("report.pdf", claim);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(*first, "report (2).pdf");
    EXPECT_EQ(*claim_download_name("new.txt", claim), "new.txt");

    auto broken = claim_download_name("x.txt", [](const std::string&) { return Claim::Failed; });
    EXPECT_FALSE(broken.ok());
    auto full = claim_download_name("x.txt", [](const std::string&) { return Claim::Exists; });
    ASSERT_FALSE(full.ok());
    EXPECT_NE(full.error().find("too many"), std::string::npos);
}

// The end of a download is the program's to tell: the framework hands it over and says nothing
// itself, whatever its package is called.
TEST(Downloads, TheEndGoesToTheProgramsHandlerAndTheFrameworkShowsNothing) {
    fake::FakePlatform platform;
    AppContext context;
    context.package.name = "Example";
    context.package.identifier = "com.example.downloads";
    auto app = AppBuilder().build(platform, context);
    ASSERT_TRUE(app.ok()) << app.error();
    std::vector<std::pair<std::string, std::string>> ended;
    WindowOptions told;
    told.attrs.label = "told";
    told.download_origins = kRegions;
    told.on_download_finished = [&](const std::string& saved, const std::string& failure) {
        ended.emplace_back(saved, failure);
    };
    WindowOptions silent;
    silent.attrs.label = "silent";
    silent.download_origins = kRegions;
    ASSERT_TRUE((*app)->create_window(told).ok());
    ASSERT_TRUE((*app)->create_window(silent).ok());

    const auto folder = std::filesystem::temp_directory_path() / "dravlen-downloads-handler-test";
    std::filesystem::remove_all(folder);
    platform.download_folder = folder;
    // In each window one clicked download that arrives and one the server breaks off.
    for (const char* label : {"told", "silent"}) {
        fake::FakeWindow* window = platform.window(label);
        window->current_url = kRegions[0] + "/app";
        for (const std::string name : {"a.pdf", "b.pdf"}) {
            std::string url = kRegions[0] + "/files/" + name;
            window->page_navigates(url, NavigationFrame::Main, true);
            fake::WebKitDownload d(*window, url);
            ASSERT_TRUE(d.start() && d.decide_destination(name));
            d.receive("data");
            if (name == "a.pdf") {
                d.finish();
            } else {
                d.fail("disk full");
            }
        }
    }
    std::filesystem::remove_all(folder);

    auto saved = [&](const char* name) {
        std::u8string text = (folder / name).u8string();
        return std::string(text.begin(), text.end());
    };
    EXPECT_EQ(ended, (std::vector<std::pair<std::string, std::string>>{
                         {saved("a.pdf"), ""}, {"", "disk full"}}));
    EXPECT_TRUE(platform.notifications.empty());
}

}  // namespace
}  // namespace dravlen::fw
