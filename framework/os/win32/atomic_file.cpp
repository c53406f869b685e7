/*
 * Replaces a file's whole content in one step, and reads small files back under a size limit. New
 * bytes go to a freshly created temporary file in the target's own folder, are flushed and closed,
 * and only then renamed over the target, so a reader finds the old content or the new, not a
 * mixture. The temporary file is deleted when a step after its creation fails.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "framework/core/base/atomic_file.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw {
namespace {

using os::win32::Handle;
using os::win32::last_error_text;

// A name beside the target that no other writer of ours picks at the same time.
std::wstring temporary_name(const std::filesystem::path& path, unsigned attempt) {
    // Shared by the threads of this process; the process id in the name keeps other processes
    // apart.
    static std::atomic<unsigned> counter{0};
    std::wstring name = L".";
    name += path.filename().wstring();
    // For target a.json, process 4120 and a first call this gives .a.json.4120.0.0.tmp.
    name += L"." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(counter++) + L"." +
            std::to_wstring(attempt) + L".tmp";
    // Staying in the target's folder keeps both names on one volume, which the final rename needs
    // because it is not allowed to copy.
    return (path.parent_path() / name).wstring();
}

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit length, so large input goes out in pieces of at most 1 GiB: 2.5
        // GiB takes writes of 1, 1 and 0.5 GiB. Empty input makes no call and succeeds.
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    std::wstring tmp;
    Handle file;
    for (unsigned attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        tmp = temporary_name(path, attempt);
        // CREATE_NEW never opens what is already there, whatever it is.
        file.reset(::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        // Only a taken name is worth another attempt; a missing folder or denied access would fail
        // the same way each time.
        if (!file.valid() && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file.valid()) return Error{last_error_text()};
    // The error text is an argument, so it is taken before the cleanup can overwrite the thread's
    // last error. The handle is closed before the delete because the file was opened without
    // sharing.
    auto fail = [&](std::string text) -> Result<void> {
        file.reset();
        ::DeleteFileW(tmp.c_str());
        return Error{std::move(text)};
    };
    if (!write_all(file.get(), bytes)) return fail(last_error_text());
    if (!::FlushFileBuffers(file.get())) return fail(last_error_text());
    // The rename needs the file closed, since the open handle shares nothing, not even deletion.
    if (!file.close()) return fail(last_error_text());
    // Write-through: the rename reaches the disk before this returns, like the data before it.
    if (!::MoveFileExW(tmp.c_str(), path.wstring().c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(last_error_text());
    }
    return success();
}

Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
    Handle file(::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return Error{last_error_text()};
    std::string out;
    char buf[8192];
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return Error{last_error_text()};
        if (n == 0) break;
        out.append(buf, n);
        // Checked after each append, so the text may pass the limit by less than one buffer before
        // the error; a file of exactly max_bytes is accepted.
        if (out.size() > max_bytes) return Error{"file too large"};
    }
    return out;
}

}  // namespace dravlen::fw
