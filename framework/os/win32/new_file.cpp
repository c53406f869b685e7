#include <windows.h>

#include <string>

#include "framework/core/base/new_file.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw {
namespace {

using os::win32::Handle;
using os::win32::last_error_text;

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
    // CREATE_NEW fails on any existing name, a link included, and never follows it. No sharing: the
    // file cannot be opened by anyone else while it is being written.
    HANDLE h = ::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Error{last_error_text()};
    return NewFile(reinterpret_cast<std::intptr_t>(h));
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) ::CloseHandle(as_handle(handle_));
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

NewFile::~NewFile() {
    if (handle_ != kClosed) ::CloseHandle(as_handle(handle_));
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
    if (handle_ == kClosed) return make_error("the file is closed");
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(as_handle(handle_), bytes.data(), chunk, &written, nullptr)) return Error{last_error_text()};
        bytes = bytes.subspan(written);
    }
    return success();
}

Result<void> NewFile::close() {
    if (handle_ == kClosed) return success();
    HANDLE h = as_handle(handle_);
    handle_ = kClosed;
    if (!::CloseHandle(h)) return Error{last_error_text()};
    return success();
}

Result<std::vector<std::uint8_t>> read_exactly(const std::filesystem::path& path, std::uint64_t size) {
    // Opening the link itself, not its target: a reparse point put in the file's place is read as
    // what it is and fails the size check instead of leading elsewhere.
    Handle file(::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return Error{last_error_text()};
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t left = data.size() - done;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (!::ReadFile(file.get(), data.data() + done, chunk, &n, nullptr)) return Error{last_error_text()};
        if (n == 0) return make_error("changed on disk");
        done += n;
    }
    std::uint8_t extra = 0;
    DWORD n = 0;
    if (!::ReadFile(file.get(), &extra, 1, &n, nullptr)) return Error{last_error_text()};
    if (n != 0) return make_error("changed on disk");
    return data;
}

}  // namespace dravlen::fw
