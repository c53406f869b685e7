#pragma once
// Icons the desktop side makes from images: straight RGBA (the taskbar overlay, the tray icon
// decoded from its PNG) to an HICON.
#include <windows.h>

#include <cstdint>
#include <span>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::win32 {

// Owns one HICON.
class Icon {
public:
    Icon() = default;
    explicit Icon(HICON h) : h_(h) {}
    Icon(Icon&& other) noexcept : h_(other.h_) { other.h_ = nullptr; }
    Icon& operator=(Icon&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.h_;
            other.h_ = nullptr;
        }
        return *this;
    }
    Icon(const Icon&) = delete;
    Icon& operator=(const Icon&) = delete;
    ~Icon() { reset(); }
    HICON get() const { return h_; }
    void reset() {
        if (h_ != nullptr) ::DestroyIcon(h_);
        h_ = nullptr;
    }

private:
    HICON h_ = nullptr;
};

// `rgba` must hold width * height * 4 bytes, rows top to bottom; sizes up to 256.
Result<Icon> icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);
Result<Icon> icon_from_png(std::span<const std::uint8_t> png);

// The program's icon resource (32512) at the system's large-icon size, 32 when the system reports
// less than 1; nullptr when the executable carries none.
HICON load_app_icon(bool small);

inline constexpr WORD kAppIconResource = 32512;

}  // namespace dravlen::fw::win32
