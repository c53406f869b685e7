#include <windows.h>

#include <string>

#include "framework/core/updater/launcher.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::updater {
namespace {

// One argument quoted so that the C runtime's command-line parser gives it back unchanged:
// backslashes are literal except before a quote, where they and the quote are escaped.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

}  // namespace

Result<void> start_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_dir) {
    if (argv.empty() || argv[0].empty()) return make_error("the installer's program must be an absolute path");
    const std::wstring program = os::win32::widen(argv[0]);
    if (!std::filesystem::path(program).is_absolute()) {
        return make_error("the installer's program must be an absolute path");
    }
    std::wstring line;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i > 0) line += L' ';
        append_quoted(line, os::win32::widen(argv[i]));
    }

    // No console, no inherited handles (sockets, files, the window's), a process group of its own so
    // that our Ctrl+C never reaches it, and no job that would end it with us.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                        CREATE_BREAKAWAY_FROM_JOB;
    const std::wstring dir = working_dir.wstring();
    BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                                    dir.empty() ? nullptr : dir.c_str(), &startup, &info);
    if (!started && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // Breaking away is refused inside a job that does not allow it; start inside it then.
        started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                   flags & ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB), nullptr,
                                   dir.empty() ? nullptr : dir.c_str(), &startup, &info);
    }
    if (!started) return make_error("cannot start the installer: " + os::win32::last_error_text());
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return success();
}

}  // namespace dravlen::fw::updater
