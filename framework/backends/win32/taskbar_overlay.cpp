#include "framework/backends/win32/taskbar_overlay.hpp"

#include <shobjidl.h>

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

class SystemTaskbarList final : public TaskbarList {
public:
    explicit SystemTaskbarList(ITaskbarList3* list) : list_(list) {}
    ~SystemTaskbarList() override { list_->Release(); }
    SystemTaskbarList(const SystemTaskbarList&) = delete;
    SystemTaskbarList& operator=(const SystemTaskbarList&) = delete;
    HRESULT set_overlay_icon(HWND hwnd, HICON icon, const wchar_t* description) override {
        return list_->SetOverlayIcon(hwnd, icon, description);
    }

private:
    ITaskbarList3* list_;
};

}  // namespace

std::unique_ptr<TaskbarList> system_taskbar_list() {
    ITaskbarList3* list = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  reinterpret_cast<void**>(&list)))) {
        return nullptr;
    }
    if (FAILED(list->HrInit())) {
        list->Release();
        return nullptr;
    }
    return std::make_unique<SystemTaskbarList>(list);
}

UINT taskbar_button_created_message() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

UINT taskbar_created_message() {
    static const UINT message = ::RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

Result<void> TaskbarOverlay::want(HWND hwnd, Icon icon, std::wstring description) {
    icon_ = std::move(icon);
    description_ = std::move(description);
    return apply(hwnd);
}

void TaskbarOverlay::button_created(HWND hwnd) {
    button_ = true;
    // A new button starts without an overlay: only a wanted one needs putting on it.
    if (icon_.get() != nullptr) (void)apply(hwnd);
}

// An ITaskbarList3 initialised (HrInit) before the restart still answers S_OK while the new taskbar
// never hears of it, so a new one is made for the new taskbar. Its buttons may be announced before
// or after this broadcast: a button already announced gets the overlay again through the new one.
void TaskbarOverlay::taskbar_created(HWND hwnd) {
    list_.reset();
    if (button_ && icon_.get() != nullptr) (void)apply(hwnd);
}

Result<void> TaskbarOverlay::apply(HWND hwnd) {
    if (!button_) return success();
    // Made once the taskbar has spoken: it takes no calls before that.
    if (!list_ && factory_) list_ = factory_();
    if (!list_) return Error{"taskbar overlay: the taskbar is not available"};
    const HICON icon = icon_.get();
    const HRESULT hr = list_->set_overlay_icon(hwnd, icon, icon != nullptr ? description_.c_str() : nullptr);
    if (FAILED(hr)) return Error{"taskbar overlay: " + os::win32::error_text(static_cast<DWORD>(hr))};
    return success();
}

}  // namespace dravlen::fw::win32
