// The tray menu's check marks: the core keeps them and tells the platform what to show, whether a
// click or the program's own code changed them.

#include <gtest/gtest.h>

#include <stdexcept>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

MenuItem item(MenuItemKind kind, std::string id, bool checked = false, bool enabled = true) {
    return MenuItem{kind, std::move(id), "label", enabled, checked, {}};
}

// A menu with one of each kind of check item: a switch, a pair that behaves like radio buttons
// (the program's handler keeps exactly one on), a greyed one and one inside a submenu.
struct Menu {
    Menu() {
        app = std::make_unique<App>(platform, AppContext{});
        TrayOptions options;
        options.attrs.id = "tray";
        MenuItem sub = item(MenuItemKind::Submenu, "");
        sub.children = {item(MenuItemKind::Check, "nested")};
        options.attrs.menu = {item(MenuItemKind::Plain, "show"),
                              item(MenuItemKind::Check, "login"),
                              item(MenuItemKind::Check, "online", true),
                              item(MenuItemKind::Check, "busy"),
                              item(MenuItemKind::Check, "locked", false, false),
                              item(MenuItemKind::Separator, ""),
                              sub};
        options.on_menu_item = [this](App&, const std::string& id) {
            heard.push_back(id + (tray->checked(id) ? (*tray->checked(id) ? "=1" : "=0") : ""));
            if (on_pick) on_pick(id);
        };
        auto created = app->create_tray(std::move(options));
        if (!created.ok()) throw std::runtime_error(created.error());
        tray = *created;
        shown = platform.tray("tray");
    }

    bool shown_mark(const std::string& id) { return shown->find(id)->checked; }

    fake::FakePlatform platform;
    std::unique_ptr<App> app;
    Tray* tray = nullptr;
    fake::FakeTray* shown = nullptr;
    std::vector<std::string> heard;  // id and the mark the handler saw
    std::function<void(const std::string&)> on_pick;
};

// What the program's handler does with a pick.
enum class Handler { Accepts, RefusesLogin, Radio };

TEST(TrayMarks, ClicksFlipTheMarkBeforeTheHandlerWhichMayRefuseOrMoveIt) {
    struct Case {
        const char* what;
        Handler handler;
        std::vector<std::string> clicks;
        std::vector<std::string> heard;      // the handler saw the flipped mark
        std::vector<std::string> marks_set;  // what the platform was told, in order
        std::vector<std::pair<const char*, bool>> marks;
    };
    const Case cases[] = {
        {"a switch flips on each click", Handler::Accepts, {"login", "login", "login"},
         {"login=1", "login=0", "login=1"}, {"login=1", "login=0", "login=1"}, {{"login", true}}},
        {"a refused switch keeps its mark and the tray is never told otherwise", Handler::RefusesLogin,
         {"login", "login"}, {"login=1", "login=1"}, {}, {{"login", false}}},
        {"the radio pair moves the one mark", Handler::Radio, {"busy", "online"},
         {"busy=1", "online=1"}, {"online=0", "busy=1", "online=1", "busy=0"}, {{"online", true}, {"busy", false}}},
        {"clicking the radio item that is on leaves it on", Handler::Radio, {"online", "online"},
         {"online=0", "online=0"}, {}, {{"online", true}, {"busy", false}}},
        {"a check item inside a submenu", Handler::Accepts, {"nested"}, {"nested=1"}, {"nested=1"},
         {{"nested", true}}},
        {"a plain item has no mark to flip", Handler::Accepts, {"show"}, {"show"}, {}, {{"login", false}}},
    };
    for (const auto& c : cases) {
        Menu m;
        m.on_pick = [&m, handler = c.handler](const std::string& id) {
            if (handler == Handler::RefusesLogin && id == "login") {
                EXPECT_TRUE(m.tray->set_checked("login", false).ok());
            } else if (handler == Handler::Radio && (id == "online" || id == "busy")) {
                EXPECT_TRUE(m.tray->set_checked("online", id == "online").ok());
                EXPECT_TRUE(m.tray->set_checked("busy", id == "busy").ok());
            }
        };
        for (const auto& id : c.clicks) m.shown->click_item(id);
        EXPECT_EQ(m.heard, c.heard) << c.what;
        EXPECT_EQ(m.shown->marks_set, c.marks_set) << c.what;
        for (const auto& [id, mark] : c.marks) {
            EXPECT_EQ(m.tray->checked(id), mark) << c.what << ": " << id;
            EXPECT_EQ(m.shown_mark(id), mark) << c.what << ": " << id << " as shown";
        }
    }
}

TEST(TrayMarks, AGreyedItemIsNeverPickedEvenWhenABackendReportsIt) {
    Menu m;
    auto* shown = m.shown;
    auto& heard = m.heard;
    auto* tray = m.tray;
    shown->sink.on_menu_item("locked");
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(tray->checked("locked"), false);
    EXPECT_TRUE(shown->marks_set.empty());
    // Ids the menu does not know still reach the handler: it is the program's to ignore them.
    shown->sink.on_menu_item("elsewhere");
    EXPECT_EQ(heard, std::vector<std::string>{"elsewhere"});
}

TEST(TrayMarks, CodeSetsAMarkThatTheTrayShowsAtOnce) {
    Menu m;
    auto* shown = m.shown;
    auto& heard = m.heard;
    auto* tray = m.tray;
    ASSERT_TRUE(tray->set_checked("login", true).ok());
    EXPECT_EQ(shown->marks_set, std::vector<std::string>{"login=1"});
    EXPECT_TRUE(m.shown_mark("login"));
    // The same mark again costs the platform nothing; the next click starts from the code's mark.
    ASSERT_TRUE(tray->set_checked("login", true).ok());
    EXPECT_EQ(shown->marks_set.size(), 1u);
    shown->click_item("login");
    EXPECT_EQ(heard, std::vector<std::string>{"login=0"});
    EXPECT_FALSE(m.shown_mark("login"));

    for (const char* not_a_check : {"show", "", "missing", "Login"}) {
        EXPECT_FALSE(tray->set_checked(not_a_check, true).ok()) << not_a_check;
        EXPECT_EQ(tray->checked(not_a_check), std::nullopt) << not_a_check;
    }
    EXPECT_EQ(shown->marks_set.size(), 2u);
}

TEST(TrayMarks, AMarkThePlatformCannotShowIsNotPretended) {
    Menu m;
    auto* shown = m.shown;
    auto& heard = m.heard;
    auto* tray = m.tray;
    shown->fail_set_checked = true;
    EXPECT_FALSE(tray->set_checked("login", true).ok());
    EXPECT_EQ(tray->checked("login"), false);
    shown->click_item("login");
    EXPECT_EQ(heard, std::vector<std::string>{"login=1"});
    EXPECT_EQ(tray->checked("login"), false) << "after the handler the model holds what the tray shows";
    shown->fail_set_checked = false;
    shown->click_item("login");
    EXPECT_TRUE(m.shown_mark("login"));
}

}  // namespace
}  // namespace dravlen::fw
