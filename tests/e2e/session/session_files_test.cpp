// Launch at login and link-scheme registration, against throw-away XDG folders. Every entry we
// write must pass desktop-file-validate, including for a program installed under an awkward path.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "framework/backends/gtk/session/desktop_entry.hpp"
#include "framework/backends/gtk/session/session.hpp"

namespace dravlen::fw::gtk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kAppId = "com.dravlen.desktop";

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

// desktop-file-validate's verdict; its complaints go to the test log.
bool validates(const fs::path& entry) {
    std::string cmd = std::string(DESKTOP_FILE_VALIDATE) + " '" + entry.string() + "'";
    return std::system(cmd.c_str()) == 0;
}

fs::path self_exe() { return fs::read_symlink("/proc/self/exe"); }

class SessionFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "session-files-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path autostart_file() const { return root_ / "config" / "autostart" / (std::string(kAppId) + ".desktop"); }
    fs::path scheme_file() const { return root_ / "data" / "applications" / (std::string(kAppId) + ".desktop"); }
    fs::path mimeapps() const { return root_ / "config" / "mimeapps.list"; }

    fs::path root_;
};

TEST_F(SessionFilesTest, AutostartRegisterQueryUnregister) {
    EXPECT_EQ(autostart_enabled(kAppId).value(), false);
    ASSERT_TRUE(enable_autostart(kAppId, {"--autostart"}).ok());
    EXPECT_TRUE(validates(autostart_file()));
    EXPECT_EQ(autostart_enabled(kAppId).value(), true);
    auto exec = desktop_entry_value(read_text(autostart_file()), "Desktop Entry", "Exec");
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(parse_exec_value(*exec), (std::vector<std::string>{self_exe().string(), "--autostart"}));
    EXPECT_EQ(desktop_entry_value(read_text(autostart_file()), "Desktop Entry", "Icon"), std::string(kAppId))
        << "the desktop's list of login starts shows the program's icon";

    ASSERT_TRUE(enable_autostart(kAppId, {"--autostart"}).ok()) << "registering twice is harmless";
    ASSERT_TRUE(disable_autostart(kAppId).ok());
    EXPECT_FALSE(fs::exists(autostart_file()));
    EXPECT_EQ(autostart_enabled(kAppId).value(), false);
    EXPECT_TRUE(disable_autostart(kAppId).ok()) << "unregistering when not registered is no error";
}

TEST_F(SessionFilesTest, AutostartEntryThatDoesNotStartUsCountsAsOff) {
    const std::string ours =
        "[Desktop Entry]\nType=Application\nName=X\nExec=" + self_exe().string() + " --autostart\n";
    const std::pair<const char*, std::string> cases[] = {
        {"switched off by the desktop", ours + "Hidden=true\n"},
        {"switched off the GNOME way", ours + "X-GNOME-Autostart-enabled=false\n"},
        {"another program", "[Desktop Entry]\nType=Application\nName=X\nExec=/usr/bin/other --autostart\n"},
        {"no Exec", "[Desktop Entry]\nType=Application\nName=X\n"},
        {"broken quoting", "[Desktop Entry]\nType=Application\nName=X\nExec=\"" + self_exe().string() + "\n"},
    };
    for (const auto& [what, text] : cases) {
        write_text(autostart_file(), text);
        auto enabled = autostart_enabled(kAppId);
        ASSERT_TRUE(enabled.ok()) << what;
        EXPECT_FALSE(*enabled) << what;
    }
    write_text(autostart_file(), ours + "Hidden=false\n");
    EXPECT_TRUE(autostart_enabled(kAppId).value());
}

TEST_F(SessionFilesTest, UnreadableAutostartEntryIsAFailedQuery) {
    fs::create_directories(autostart_file());  // a folder where the entry should be
    EXPECT_FALSE(autostart_enabled(kAppId).ok());
}

TEST_F(SessionFilesTest, SchemeRegistrationWritesAValidHandlerAndKeepsTheUsersAssociations) {
    const std::string users =
        "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/dravlen=old.desktop\n\n"
        "[Added Associations]\nimage/png=eog.desktop;\n";
    write_text(mimeapps(), users);
    ASSERT_TRUE(register_url_scheme(kAppId, "dravlen").ok());
    EXPECT_TRUE(validates(scheme_file()));
    const std::string entry = read_text(scheme_file());
    EXPECT_EQ(desktop_entry_value(entry, "Desktop Entry", "MimeType"), "x-scheme-handler/dravlen;");
    EXPECT_EQ(desktop_entry_value(entry, "Desktop Entry", "Icon"), std::string(kAppId))
        << "it shadows the installed entry";
    EXPECT_EQ(parse_exec_value(*desktop_entry_value(entry, "Desktop Entry", "Exec")),
              (std::vector<std::string>{self_exe().string(), "%u"}));

    const std::string list = read_text(mimeapps());
    EXPECT_EQ(desktop_entry_value(list, "Default Applications", "x-scheme-handler/dravlen"),
              "com.dravlen.desktop.desktop;");
    EXPECT_EQ(desktop_entry_value(list, "Default Applications", "text/html"), "firefox.desktop");
    EXPECT_EQ(desktop_entry_value(list, "Added Associations", "image/png"), "eog.desktop;");
    EXPECT_EQ(desktop_entry_value(list, "Added Associations", "x-scheme-handler/dravlen"),
              "com.dravlen.desktop.desktop;");

    ASSERT_TRUE(register_url_scheme(kAppId, "dravlen").ok());
    EXPECT_EQ(read_text(scheme_file()), entry);
    EXPECT_EQ(read_text(mimeapps()), list);

    ASSERT_TRUE(register_url_scheme(kAppId, "dravlen-beta").ok());
    EXPECT_EQ(desktop_entry_value(read_text(scheme_file()), "Desktop Entry", "MimeType"),
              "x-scheme-handler/dravlen;x-scheme-handler/dravlen-beta;");
    EXPECT_TRUE(validates(scheme_file()));
}

TEST_F(SessionFilesTest, SymlinkedMimeappsListStaysALink) {
    const fs::path real = root_ / "dotfiles" / "mimeapps.list";
    write_text(real, "[Default Applications]\ntext/html=firefox.desktop\n");
    fs::create_directories(mimeapps().parent_path());
    fs::create_symlink(real, mimeapps());
    ASSERT_TRUE(register_url_scheme(kAppId, "dravlen").ok());
    EXPECT_TRUE(fs::is_symlink(mimeapps()));
    EXPECT_EQ(desktop_entry_value(read_text(real), "Default Applications", "x-scheme-handler/dravlen"),
              "com.dravlen.desktop.desktop;");
}

// An installer's entry launches a stable link to the current version's folder, so it survives
// updates; neither registration may pin the versioned path the program runs from.
TEST_F(SessionFilesTest, EntriesKeepAnInstallationsStableLaunchPath) {
    const fs::path stable = root_ / "install" / "current";
    fs::create_directories(stable.parent_path());
    fs::create_directory_symlink(self_exe().parent_path(), stable);
    const fs::path program = stable / self_exe().filename();
    const std::string installed = "[Desktop Entry]\nType=Application\nName=DRAVLEN\nExec=" + program.string() +
                                  " %u\nIcon=com.dravlen.desktop\nTerminal=false\nMimeType=x-scheme-handler/dravlen;\n"
                                  "StartupNotify=true\nStartupWMClass=Com.dravlen.desktop\n";
    write_text(scheme_file(), installed);
    ASSERT_TRUE(register_url_scheme(kAppId, "dravlen").ok());
    EXPECT_EQ(read_text(scheme_file()), installed);
    EXPECT_EQ(desktop_entry_value(read_text(mimeapps()), "Default Applications", "x-scheme-handler/dravlen"),
              "com.dravlen.desktop.desktop;");

    ASSERT_TRUE(enable_autostart(kAppId, {"--autostart"}).ok());
    auto exec = desktop_entry_value(read_text(autostart_file()), "Desktop Entry", "Exec");
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(parse_exec_value(*exec), (std::vector<std::string>{program.string(), "--autostart"}));
    EXPECT_TRUE(autostart_enabled(kAppId).value());
}

// Runs the checks above from a copy of this program installed under a path full of characters
// that need quoting in a desktop entry.
TEST_F(SessionFilesTest, EntriesForAProgramUnderAnAwkwardPathValidate) {
    if (std::getenv("SESSION_FILES_CHILD") != nullptr) {
        ASSERT_TRUE(enable_autostart(kAppId, {"--autostart"}).ok());
        EXPECT_TRUE(validates(autostart_file()));
        EXPECT_TRUE(autostart_enabled(kAppId).value());
        const std::vector<DesktopEntryAction> actions{
            {"switch-region",
             "Switch region\u2026",
             {{"zh_CN", "\u5207\u6362\u533A\u57DF\u2026"}},
             {"--switch-region"}},
            {"quit", "Quit", {{"zh_CN", "\u9000\u51FA"}}, {"--quit"}},
        };
        ASSERT_TRUE(register_url_scheme(kAppId, "dravlen", actions).ok());
        EXPECT_TRUE(validates(scheme_file()));
        const std::string entry = read_text(scheme_file());
        auto exec = desktop_entry_value(entry, "Desktop Entry", "Exec");
        EXPECT_EQ(parse_exec_value(*exec), (std::vector<std::string>{self_exe().string(), "%u"}));
        auto quit = desktop_entry_value(entry, "Desktop Action quit", "Exec");
        ASSERT_TRUE(quit.has_value());
        EXPECT_EQ(parse_exec_value(*quit), (std::vector<std::string>{self_exe().string(), "--quit"}));
        return;
    }
    const fs::path dir = root_ / "My $HOME's \"apps\" (100%) `x` \\ ~ & #1; *?";
    fs::create_directories(dir);
    const fs::path copy = dir / "dravlen app";
    fs::copy_file(self_exe(), copy);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("SESSION_FILES_CHILD", "1", 1);
        ::execl(copy.c_str(), copy.c_str(),
                "--gtest_filter=SessionFilesTest.EntriesForAProgramUnderAnAwkwardPathValidate",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the copy's checks failed";
}

}  // namespace
}  // namespace dravlen::fw::gtk
