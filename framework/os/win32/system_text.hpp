#pragma once
// Text conversions and system messages shared by the Windows helpers.

#include <windows.h>

#include <string>
#include <string_view>

namespace dravlen::fw::os::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// The system's message for an error code (GetLastError, WSAGetLastError), without the trailing
// line break; `module` names a DLL whose message table to use first (WinHTTP keeps its own).
std::string error_text(DWORD code, const wchar_t* module = nullptr);
inline std::string last_error_text() { return error_text(::GetLastError()); }

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    // Closing reports late write errors on some file systems, so callers that wrote check it.
    bool close() {
        if (!valid()) return true;
        return ::CloseHandle(release()) != 0;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid()) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

}  // namespace dravlen::fw::os::win32
