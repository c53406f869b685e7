#include "framework/backends/win32/icon_image.hpp"

#include <vector>

#include "framework/core/icons/png_decode.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {

Result<Icon> icon_from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > 256 || height > 256 ||
        rgba.size() != static_cast<size_t>(width) * height * 4) {
        return Error{"icon: the image must be 1 to 256 pixels square with 4 bytes per pixel"};
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(width);
    header.bV5Height = -static_cast<LONG>(height);  // top-down rows, as given
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (color == nullptr || bits == nullptr) {
        std::string failure = os::win32::last_error_text();
        if (color != nullptr) ::DeleteObject(color);
        return Error{"icon: " + failure};
    }
    auto* out = static_cast<std::uint8_t*>(bits);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        out[i + 0] = rgba[i + 2];
        out[i + 1] = rgba[i + 1];
        out[i + 2] = rgba[i + 0];
        out[i + 3] = rgba[i + 3];
    }
    // The alpha channel decides; the mask only has to exist.
    std::vector<std::uint8_t> zeros(((width + 15) / 16) * 2 * height, 0);
    HBITMAP mask = ::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, zeros.data());
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON icon = mask != nullptr ? ::CreateIconIndirect(&info) : nullptr;
    std::string failure = icon == nullptr ? os::win32::last_error_text() : std::string();
    ::DeleteObject(color);
    if (mask != nullptr) ::DeleteObject(mask);
    if (icon == nullptr) return Error{"icon: " + failure};
    return Icon(icon);
}

Result<Icon> icon_from_png(std::span<const std::uint8_t> png) {
    auto image = icons::decode_png_rgba(png);
    if (!image) return Error{"icon: " + image.error()};
    return icon_from_rgba(image->rgba, image->width, image->height);
}

HICON load_app_icon(bool small) {
    int size = ::GetSystemMetrics(small ? SM_CXSMICON : SM_CXICON);
    if (size < 1) size = small ? 16 : 32;
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON,
                                           size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

}  // namespace dravlen::fw::win32
