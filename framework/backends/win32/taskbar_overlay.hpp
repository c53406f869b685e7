#pragma once
// The unread overlay of a window's taskbar button. Windows keeps an overlay only as long as the
// button it was set on: the button goes when the window is hidden or Explorer restarts, and a new
// one starts plain. Before a button exists the taskbar refuses the call. So the overlay the core
// wants is kept here and put on every button the taskbar announces (TaskbarButtonCreated).
#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/backends/win32/icon_image.hpp"
#include "framework/core/base/result.hpp"

namespace dravlen::fw::win32 {

// The one call of ITaskbarList3 the overlay needs, so that tests can play the taskbar.
class TaskbarList {
public:
    virtual ~TaskbarList() = default;
    // `icon` nullptr clears the overlay; `description` is read out by screen readers.
    virtual HRESULT set_overlay_icon(HWND hwnd, HICON icon, const wchar_t* description) = 0;
};

// The shell's taskbar, or nullptr when there is none to talk to.
using TaskbarListFactory = std::function<std::unique_ptr<TaskbarList>()>;
std::unique_ptr<TaskbarList> system_taskbar_list();

// The message the taskbar sends a window once its button is in place.
UINT taskbar_button_created_message();
// The message Explorer broadcasts to top-level windows when it made a new taskbar (it restarted).
UINT taskbar_created_message();

class TaskbarOverlay {
public:
    explicit TaskbarOverlay(TaskbarListFactory factory) : factory_(std::move(factory)) {}

    // An empty icon clears the overlay. Succeeds while there is no button: the wish is kept.
    Result<void> want(HWND hwnd, Icon icon, std::wstring description);
    // The taskbar announced a new button for the window.
    void button_created(HWND hwnd);
    // The window was hidden, and its button went with it.
    void button_gone() { button_ = false; }
    // Explorer restarted: the taskbar object made for the old taskbar talks to nothing any more.
    void taskbar_created(HWND hwnd);

private:
    Result<void> apply(HWND hwnd);

    TaskbarListFactory factory_;
    std::unique_ptr<TaskbarList> list_;
    bool button_ = false;
    Icon icon_;
    std::wstring description_;
};

}  // namespace dravlen::fw::win32
