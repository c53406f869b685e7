#pragma once
// The tray icon's menu as Win32 shows it: a popup menu built once from the core's items, its
// commands numbered from kFirstCommand in menu order. A pick changes nothing here; a mark changes
// only when the core sets it.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::win32 {

class TrayMenu {
public:
    static constexpr UINT kFirstCommand = 1000;

    static Result<std::unique_ptr<TrayMenu>> build(const std::vector<MenuItem>& items);
    ~TrayMenu();
    TrayMenu(const TrayMenu&) = delete;
    TrayMenu& operator=(const TrayMenu&) = delete;

    HMENU handle() const { return menu_; }
    // The item id a command stands for; nullptr for a command of no item.
    const std::string* item_of(UINT command) const;
    Result<void> set_checked(const std::string& id, bool checked);

private:
    TrayMenu() = default;
    Result<HMENU> build_level(const std::vector<MenuItem>& items);

    HMENU menu_ = nullptr;
    UINT next_command_ = kFirstCommand;
    struct Entry {
        std::string id;
        bool check = false;
    };
    std::map<UINT, Entry> commands_;
};

}  // namespace dravlen::fw::win32
