// Stands in for the program in the installer tests. It claims the program's own single-instance
// guard, the mutex the installer looks for, and says in a log in its settings folder what it does:
//   started <version> <arguments>   it is the running copy (and its command line)
//   handed over <version> <args>    another copy runs: like the program, it passed its command line on
//   second launch <args>            what a later copy handed to this one (the program shows its window)
//   released <version>              it gave up the claim, as the program does before it starts an update
//   ended <version>
// It keeps running like a program in the tray while a "hold" file lies in that folder, and after
// giving up the claim it lingers while a "linger" file lies there, like a program still closing.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/backends/win32/single_instance.hpp"

#ifndef STANDIN_VERSION
#error "STANDIN_VERSION names the release this stand-in plays"
#endif
#ifndef STANDIN_APP_ID
#error "STANDIN_APP_ID names the application whose guard it claims"
#endif

// The tests find the version in the installed file's bytes.
extern const char standin_version_tag[];
const char standin_version_tag[] = "standin-version=" STANDIN_VERSION;

namespace {

std::wstring settings_dir;

std::wstring wide(const std::string& text) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8(const std::wstring& text) {
    int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Two copies may write at the same moment (both end when the linger file goes): an append-only
// handle makes each line one atomic append at the end, where the C library's "ab" seeks first and
// one line can overwrite the other; a sharing refusal is waited out, boundedly, not dropped.
void log_line(const std::string& line) {
    const std::wstring path = settings_dir + L"\\standin.log";
    const std::string text = line + "\n";
    for (int attempt = 0; attempt < 500; ++attempt) {
        HANDLE f = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            ::Sleep(10);
            continue;
        }
        DWORD written = 0;
        ::WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        ::CloseHandle(f);
        return;
    }
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) out += " " + w;
    return out;
}

bool lies_there(const wchar_t* name) {
    return ::GetFileAttributesW((settings_dir + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Bounded, so that a test that dies cannot leave it running.
void wait_while_there(const wchar_t* name) {
    for (int i = 0; i < 1200 && lies_there(name); ++i) ::Sleep(100);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t roaming[MAX_PATH];
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, roaming))) return 1;
    settings_dir = std::wstring(roaming) + L"\\" + wide(STANDIN_APP_ID);
    ::CreateDirectoryW(settings_dir.c_str(), nullptr);

    std::vector<std::string> args;
    int argc = 0;
    if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
        ::LocalFree(argv);
    }
    const std::string version = STANDIN_VERSION;

    auto guard = dravlen::fw::win32::SingleInstance::acquire(STANDIN_APP_ID, [](dravlen::fw::Handoff handoff) {
        if (!handoff.args.empty()) handoff.args.erase(handoff.args.begin());
        log_line("second launch" + joined(handoff.args));
    });
    // Like the program: a guard that cannot be set up does not keep it from running.
    if (guard.ok() && *guard == nullptr) {
        log_line("handed over " + version + joined(args));
        return 0;
    }
    log_line("started " + version + joined(args));
    wait_while_there(L"standin.hold");
    if (guard.ok()) (*guard)->release();
    log_line("released " + version);
    wait_while_there(L"standin.linger");
    log_line("ended " + version);
    return 0;
}
