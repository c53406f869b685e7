/*
 * Turns a list of menu items into a native popup menu and keeps a map from command number to item
 * id. build makes an empty TrayMenu and lets build_level fill one level, calling itself for each
 * submenu; the numbering and the map are shared by all levels. The finished top-level menu then
 * belongs to the TrayMenu. Picks are looked up with item_of, and marks are changed through
 * set_checked, which searches the same map.
 */
#include "framework/backends/win32/tray_menu.hpp"

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::last_error_text;
using os::win32::widen;

// Menu labels are shown as given: an ampersand is a character, not a mnemonic marker.
std::wstring menu_label(const std::string& label) {
    std::wstring out;
    for (wchar_t c : widen(label)) {
        // "R&D" becomes "R&&D", which Windows draws as "R&D"; a single ampersand would vanish and
        // underline the D.
        if (c == L'&') out.push_back(L'&');
        out.push_back(c);
    }
    return out;
}

}  // namespace

Result<std::unique_ptr<TrayMenu>> TrayMenu::build(const std::vector<MenuItem>& items) {
    std::unique_ptr<TrayMenu> menu(new TrayMenu());
    // A failed level has already destroyed its own menu, and menu_ is still null, so the
    // destructor has nothing to free.
    auto built = menu->build_level(items);
    if (!built) return Error{built.error()};
    menu->menu_ = *built;
    return menu;
}

TrayMenu::~TrayMenu() {
    if (menu_ != nullptr) ::DestroyMenu(menu_);  // with its submenus
}

const std::string* TrayMenu::item_of(UINT command) const {
    auto found = commands_.find(command);
    return found == commands_.end() ? nullptr : &found->second.id;
}

Result<void> TrayMenu::set_checked(const std::string& id, bool checked) {
    for (const auto& [command, entry] : commands_) {
        // A plain item with the same id is passed over; among check items with equal ids the
        // lowest command wins.
        if (!entry.check || entry.id != id) continue;
        // MF_BYCOMMAND finds the item in submenus too.
        if (::CheckMenuItem(menu_, command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) ==
            static_cast<DWORD>(-1)) {
            return Error{"tray menu: the check item \"" + id + "\" is gone"};
        }
        return success();
    }
    return Error{"the tray menu has no check item \"" + id + "\""};
}

Result<HMENU> TrayMenu::build_level(const std::vector<MenuItem>& items) {
    HMENU menu = ::CreatePopupMenu();
    if (menu == nullptr) return Error{"tray menu: " + last_error_text()};
    for (const auto& item : items) {
        BOOL ok = FALSE;
        UINT flags = item.enabled ? MF_ENABLED : MF_GRAYED;
        switch (item.kind) {
            case MenuItemKind::Separator:
                ok = ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuItemKind::Submenu: {
                auto sub = build_level(item.children);
                if (!sub) {
                    ::DestroyMenu(menu);
                    return sub;
                }
                ok = ::AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(*sub), menu_label(item.label).c_str());
                // A submenu belongs to its parent only once appended, so after a failed append it
                // has to be destroyed by itself.
                if (!ok) ::DestroyMenu(*sub);
                break;
            }
            case MenuItemKind::Plain:
            case MenuItemKind::Check: {
                const bool check = item.kind == MenuItemKind::Check;
                if (check && item.checked) flags |= MF_CHECKED;
                // Separators and submenus take no number: item A, a submenu with B and C, then D
                // get 1000, 1001, 1002 and 1003.
                const UINT command = next_command_++;
                ok = ::AppendMenuW(menu, flags | MF_STRING, command, menu_label(item.label).c_str());
                commands_[command] = Entry{item.id, check};
                break;
            }
        }
        if (!ok) {
            // Read before DestroyMenu, which may replace the last error.
            std::string failure = last_error_text();
            ::DestroyMenu(menu);
            return Error{"tray menu: " + failure};
        }
    }
    return menu;
}

}  // namespace dravlen::fw::win32
