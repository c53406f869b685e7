#include "framework/backends/gtk/session/desktop_entry.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw::gtk {
namespace {

TEST(DesktopEntry, ExecQuotesOnlyWhenNeededAndEscapesForTheFile) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"/opt/dravlen/dravlen", "--autostart"}, "/opt/dravlen/dravlen --autostart"},
        {{"/opt/My App/dravlen"}, "\"/opt/My App/dravlen\""},
        {{"/opt/a$b/x"}, "\"/opt/a\\\\$b/x\""},
        {{"/opt/back\\slash"}, "\"/opt/back\\\\\\\\slash\""},
        {{"/opt/q\"uote", "it's"}, "\"/opt/q\\\\\"uote\" \"it's\""},
        {{"/opt/tick`"}, "\"/opt/tick\\\\`\""},
        {{"/opt/100%", "%u"}, "/opt/100%% %%u"},
        {{"/p", ""}, "/p \"\""},
        {{"/p", "a\nb", "c\td"}, "/p \"a\\nb\" \"c\\td\""},
        {{"/p", "~user", "a;b", "x>y", "(z)", "#h", "*?|&<"}, "/p \"~user\" \"a;b\" \"x>y\" \"(z)\" \"#h\" \"*?|&<\""},
        {{"/opt/caf\xc3\xa9/\xe4\xb8\xad"}, "/opt/caf\xc3\xa9/\xe4\xb8\xad"},
        {{"/p", "a=b"}, "/p a=b"},
    };
    for (const auto& [argv, expected] : cases) EXPECT_EQ(exec_value(argv), expected) << expected;
}

TEST(DesktopEntry, ExecRefusesWhatADesktopEntryCannotCarry) {
    EXPECT_FALSE(exec_value({}).has_value());
    EXPECT_FALSE(exec_value({"/opt/\xff"}).has_value());
    EXPECT_FALSE(exec_value({"/opt/\xc0\xaf"}).has_value()) << "overlong encoding of '/'";
    EXPECT_FALSE(exec_value({"/opt/\xed\xa0\x80"}).has_value()) << "surrogate";
    EXPECT_FALSE(exec_value({"/opt/caf\xc3"}).has_value()) << "cut sequence";
    EXPECT_FALSE(exec_value({"/p", "bell\a"}).has_value());
}

TEST(DesktopEntry, ParsingUndoesWhatWritingDid) {
    const std::vector<std::vector<std::string>> cases = {
        {"/opt/dravlen/dravlen", "--autostart"},
        {"/opt/My App/$HOME \\ \"q\" `t`", "", "50%", "%u", "a\nb\tc\r", " lead"},
    };
    for (const auto& argv : cases) {
        auto value = exec_value(argv);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(parse_exec_value(*value), argv) << *value;
    }
    EXPECT_FALSE(parse_exec_value("\"/opt/unclosed").has_value());
    EXPECT_EQ(parse_exec_value("/opt/x  %u"), (std::vector<std::string>{"/opt/x", "%u"}));
}

TEST(DesktopEntry, ValueLookupReadsTheRightGroupAndUnescapes) {
    const std::string text =
        "# comment\n"
        "[Desktop Action New]\n"
        "Exec=/wrong\n"
        "[Desktop Entry]\n"
        "Name = Spaced \n"
        "Exec=/first\n"
        "Exec=/opt/x \\s\\n\\t\\\\ end\n"
        "Hidden=true\n";
    EXPECT_EQ(desktop_entry_value(text, "Desktop Entry", "Exec"), "/opt/x  \n\t\\ end");
    EXPECT_EQ(desktop_entry_value(text, "Desktop Entry", "Name"), "Spaced");
    EXPECT_EQ(desktop_entry_value(text, "Desktop Entry", "Hidden"), "true");
    EXPECT_FALSE(desktop_entry_value(text, "Desktop Entry", "Icon").has_value());
    EXPECT_EQ(desktop_entry_value(text, "Desktop Action New", "Exec"), "/wrong");
}

TEST(DesktopEntry, DefaultHandlerKeepsEverythingElseAndIsIdempotent) {
    struct Case {
        const char* what;
        std::string before;
        std::string after;
    };
    const Case cases[] = {
        {"empty file", "",
         "[Default Applications]\nx-scheme-handler/dravlen=app.desktop;\n\n"
         "[Added Associations]\nx-scheme-handler/dravlen=app.desktop;\n"},
        {"other entries and groups kept, ours replaced and moved first",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/dravlen=old.desktop;\n"
         "image/png=eog.desktop\n\n[Added Associations]\nx-scheme-handler/dravlen=old.desktop;app.desktop;\n"
         "\n[Removed Associations]\ntext/plain=gedit.desktop;\n",
         "# mine\n[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/dravlen=app.desktop;\n"
         "image/png=eog.desktop\n\n[Added Associations]\nx-scheme-handler/dravlen=app.desktop;old.desktop;\n"
         "\n[Removed Associations]\ntext/plain=gedit.desktop;\n"},
        {"key added at the end of its group, before the blank line",
         "[Default Applications]\ntext/html=firefox.desktop\n\n[Other]\na=b\n",
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/dravlen=app.desktop;\n\n[Other]\na=b\n"
         "\n[Added Associations]\nx-scheme-handler/dravlen=app.desktop;\n"},
        {"duplicates in a repeated group are all replaced",
         "[Default Applications]\nx-scheme-handler/dravlen=a.desktop\n[Default Applications]\n"
         "x-scheme-handler/dravlen=b.desktop\n[Added Associations]\nx-scheme-handler/dravlen=c.desktop\n",
         "[Default Applications]\nx-scheme-handler/dravlen=app.desktop;\n[Default Applications]\n"
         "[Added Associations]\nx-scheme-handler/dravlen=app.desktop;c.desktop;\n"},
        {"no final line break", "[Default Applications]\ntext/html=firefox.desktop",
         "[Default Applications]\ntext/html=firefox.desktop\nx-scheme-handler/dravlen=app.desktop;\n"
         "\n[Added Associations]\nx-scheme-handler/dravlen=app.desktop;\n"},
    };
    for (const auto& c : cases) {
        std::string once = set_default_handler(c.before, "x-scheme-handler/dravlen", "app.desktop");
        EXPECT_EQ(once, c.after) << c.what;
        EXPECT_EQ(set_default_handler(once, "x-scheme-handler/dravlen", "app.desktop"), once) << c.what;
        EXPECT_EQ(desktop_entry_value(once, "Default Applications", "x-scheme-handler/dravlen"), "app.desktop;");
    }
}

TEST(DesktopEntry, SchemeRegistrationKeepsAnEntryThatAlreadyLaunchesThisProgram) {
    // The running program lies in a versioned folder; the installer's entry names the stable link
    // to it, and the system package's entry a name found in PATH.
    const std::string self = "/home/u/.local/share/dravlen/versions/1.0.1/dravlen";
    const LaunchesSelf launches_self = [&](const std::string& program) {
        return program == self || program == "/home/u/.local/share/dravlen/current/dravlen" || program == "dravlen";
    };
    const std::string installed =
        "[Desktop Entry]\nType=Application\nName=DRAVLEN\nExec=/home/u/.local/share/dravlen/current/dravlen %u\n"
        "Icon=com.dravlen.desktop\nMimeType=x-scheme-handler/dravlen;\nStartupNotify=true\n"
        "StartupWMClass=Com.dravlen.desktop\n";
    const std::string fresh = "[Desktop Entry]\nType=Application\nName=DRAVLEN\nExec=" + self +
                              " %u\nIcon=com.dravlen.desktop\nTerminal=false\nMimeType=x-scheme-handler/dravlen;\n"
                              "StartupNotify=true\n";
    const std::string system_entry = "[Desktop Entry]\nExec=dravlen %u\nMimeType=x-scheme-handler/dravlen;\n";
    struct Case {
        const char* what;
        std::optional<std::string> user;
        std::optional<std::string> system;
        std::optional<std::string> expected;  // nothing: no user entry is written
    };
    const Case cases[] = {
        {"installer's entry kept as it is", installed, std::nullopt, installed},
        {"installer's entry without the type gains it, every other key kept",
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/current/dravlen %u\nIcon=i\nMimeType=text/x-a;\n"
         "[Desktop Action New]\nExec=other\n",
         std::nullopt,
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/current/dravlen %u\nIcon=i\n"
         "MimeType=text/x-a;x-scheme-handler/dravlen;\nStartupNotify=true\n[Desktop Action New]\nExec=other\n"},
        {"no entry: a fresh one", std::nullopt, std::nullopt, fresh},
        // Written by an older version, it shadows the installed entry and the desktop reads only it.
        {"an entry of ours without an icon or startup notification gains them",
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/current/dravlen %u\nMimeType=x-scheme-handler/dravlen;\n",
         std::nullopt,
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/current/dravlen %u\nMimeType=x-scheme-handler/dravlen;\n"
         "Icon=com.dravlen.desktop\nStartupNotify=true\n"},
        {"a user's choice against startup notification is kept",
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/current/dravlen %u\nIcon=i\nStartupNotify=false\n"
         "MimeType=x-scheme-handler/dravlen;\n",
         std::nullopt,
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/current/dravlen %u\nIcon=i\nStartupNotify=false\n"
         "MimeType=x-scheme-handler/dravlen;\n"},
        {"entry of an install that has moved away: replaced",
         "[Desktop Entry]\nExec=/home/u/.local/share/dravlen/versions/1.0.0/dravlen %u\n"
         "MimeType=x-scheme-handler/dravlen;\n",
         std::nullopt, fresh},
        {"another program's entry under our id: replaced",
         "[Desktop Entry]\nExec=/usr/bin/other %u\nMimeType=x-scheme-handler/other;\n", std::nullopt, fresh},
        {"a hidden entry counts as deleted", installed + "Hidden=true\n", std::nullopt, fresh},
        {"entry with broken quoting: replaced", "[Desktop Entry]\nExec=\"/unclosed\n", std::nullopt, fresh},
        {"system package's entry handles the type: no user entry", std::nullopt, system_entry, std::nullopt},
        {"system entry without the type: a user entry", std::nullopt, "[Desktop Entry]\nExec=dravlen\n", fresh},
        {"system entry of another program: a user entry", std::nullopt,
         "[Desktop Entry]\nExec=/usr/bin/other %u\nMimeType=x-scheme-handler/dravlen;\n", fresh},
        {"a user entry of another program is not hidden behind the system one",
         "[Desktop Entry]\nExec=/usr/bin/other %u\n", system_entry, fresh},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scheme_handler_entry(c.user, c.system, self, "x-scheme-handler/dravlen", "DRAVLEN",
                                       "com.dravlen.desktop", launches_self),
                  c.expected)
            << c.what;
    }
}

TEST(DesktopEntry, TheWrittenEntryOffersTheActionsThroughItsOwnProgram) {
    const std::string self = "/home/u/.local/share/dravlen/versions/1.0.1/dravlen";
    const std::string stable = "/home/u/.local/share/dravlen/current/dravlen";
    const LaunchesSelf launches_self = [&](const std::string& program) { return program == self || program == stable; };
    const std::vector<DesktopEntryAction> actions{
        {"quit", "Quit", {{"zh_CN", "\u9000\u51FA"}}, {"--quit"}},
        {"launch-at-login", "Launch at login", {}, {"--toggle-launch-at-login"}},
    };
    const std::string groups =
        "\n[Desktop Action quit]\nName=Quit\nName[zh_CN]=\u9000\u51FA\nExec=" + std::string("%s") +
        " --quit\n\n[Desktop Action launch-at-login]\nName=Launch at login\nExec=%s "
        "--toggle-launch-at-login\n";
    auto with_program = [&](const std::string& program) {
        std::string out = groups;
        for (size_t at; (at = out.find("%s")) != std::string::npos;) out.replace(at, 2, program);
        return out;
    };
    const std::string older_entry =
        "[Desktop Entry]\nExec=" + stable + " %u\nIcon=i\nMimeType=x-scheme-handler/dravlen;\nStartupNotify=true\n";
    const std::string listing = "[Desktop Entry]\nExec=" + stable +
                                " %u\nIcon=i\nMimeType=x-scheme-handler/dravlen;\nStartupNotify=true\nActions=new;\n\n"
                                "[Desktop Action new]\nName=New\nExec=" +
                                stable + " --new\n";
    struct Case {
        const char* what;
        std::optional<std::string> user;
        std::string expected;
    } cases[] = {
        {"a fresh entry runs the running program", std::nullopt,
         "[Desktop Entry]\nType=Application\nName=DRAVLEN\nExec=" + self +
             " %u\nIcon=com.dravlen.desktop\nTerminal=false\nMimeType=x-scheme-handler/dravlen;\n"
             "StartupNotify=true\nActions=quit;launch-at-login;\n" +
             with_program(self)},
        // Written by a version without actions, it shadows an installed entry that has them.
        {"an older entry of ours gains them, through the stable path it launches", older_entry,
         "[Desktop Entry]\nExec=" + stable +
             " %u\nIcon=i\nMimeType=x-scheme-handler/dravlen;\nStartupNotify=true\n"
             "Actions=quit;launch-at-login;\n" +
             with_program(stable)},
        {"an entry listing actions of its own is kept", listing, listing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scheme_handler_entry(c.user, std::nullopt, self, "x-scheme-handler/dravlen", "DRAVLEN",
                                       "com.dravlen.desktop", launches_self, actions),
                  c.expected)
            << c.what;
    }
}

}  // namespace
}  // namespace dravlen::fw::gtk
