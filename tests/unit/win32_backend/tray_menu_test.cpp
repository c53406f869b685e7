#include "framework/backends/win32/tray_menu.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace dravlen::fw::win32 {
namespace {

MenuItem item(MenuItemKind kind, std::string id, std::string label, bool checked = false) {
    return MenuItem{kind, std::move(id), std::move(label), true, checked, {}};
}

// The shell's menu shape: a plain item, a submenu of plain items, a check item, a check item
// inside a submenu, a separator and a plain item.
std::vector<MenuItem> menu_items() {
    MenuItem status = item(MenuItemKind::Submenu, "", "Status");
    status.children = {item(MenuItemKind::Plain, "status_online", "Online"),
                       item(MenuItemKind::Check, "nested", "Nested", true)};
    return {item(MenuItemKind::Plain, "show", "Salt & pepper"), status,
            item(MenuItemKind::Check, "autostart", "Launch at login"), item(MenuItemKind::Separator, "", ""),
            item(MenuItemKind::Plain, "quit", "Quit")};
}

std::string mark(const TrayMenu& menu, UINT command) {
    UINT state = ::GetMenuState(menu.handle(), command, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1)) return "none";
    return (state & MF_CHECKED) != 0 ? "checked" : "unchecked";
}

TEST(Win32TrayMenu, CommandsAreNumberedInMenuOrderAndMarksAreSetFromCode) {
    auto built = TrayMenu::build(menu_items());
    ASSERT_TRUE(built) << built.error();
    const TrayMenu& menu = **built;
    const UINT first = TrayMenu::kFirstCommand;
    const char* ids[] = {"show", "status_online", "nested", "autostart", "quit"};
    for (UINT i = 0; i < 5; ++i) {
        ASSERT_NE(menu.item_of(first + i), nullptr) << i;
        EXPECT_EQ(*menu.item_of(first + i), ids[i]);
    }
    EXPECT_EQ(menu.item_of(first + 5), nullptr);
    EXPECT_EQ(menu.item_of(0), nullptr) << "the separator's command";

    EXPECT_EQ(mark(menu, first + 3), "unchecked");
    EXPECT_EQ(mark(menu, first + 2), "checked") << "the initial mark of a check item in a submenu";

    // Set from code, as the core does after a click or when the setting changed elsewhere.
    ASSERT_TRUE((*built)->set_checked("autostart", true));
    EXPECT_EQ(mark(menu, first + 3), "checked");
    ASSERT_TRUE((*built)->set_checked("nested", false));
    EXPECT_EQ(mark(menu, first + 2), "unchecked");
    ASSERT_TRUE((*built)->set_checked("autostart", false));
    EXPECT_EQ(mark(menu, first + 3), "unchecked");

    for (const char* not_a_check : {"show", "quit", "", "Autostart", "missing"}) {
        EXPECT_FALSE((*built)->set_checked(not_a_check, true)) << not_a_check;
    }
    EXPECT_EQ(mark(menu, first), "unchecked") << "a refused plain item got no mark";
}

TEST(Win32TrayMenu, AmpersandsAreShownAsTheyAre) {
    auto built = TrayMenu::build(menu_items());
    ASSERT_TRUE(built) << built.error();
    wchar_t label[64] = {};
    ASSERT_GT(::GetMenuStringW((*built)->handle(), TrayMenu::kFirstCommand, label, 64, MF_BYCOMMAND), 0);
    EXPECT_EQ(std::wstring(label), L"Salt && pepper") << "stored escaped, so it shows as one ampersand";
}

}  // namespace
}  // namespace dravlen::fw::win32
