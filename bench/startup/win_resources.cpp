// What a Windows process holds, as Windows' own counters tell it, for the long-day benchmark under
// Wine (run_bench.py --soak N --windows). Prints one line of name=value figures.
//   win_resources sample <pid>         the process of that id
//   win_resources sample-window <cls>  the process that owns the top-level window of that class
//   win_resources calibrate            starts a copy of itself that leaks on purpose, stage by stage,
//                                      and says for each figure whether it moved as it should: Wine
//                                      implements some of these counters only in part
//   win_resources leak                 that copy (driven through its standard input)
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/win32/handle_list.hpp"

namespace dravlen {
namespace {

struct Figures {
    bool ok = false;
    unsigned long long private_kb = 0, working_set_kb = 0, pagefile_kb = 0;
    unsigned long handles = 0, handles_listed = 0, gdi = 0, user = 0;
};

using test::win32::HandleEntry;
using test::win32::handles_of;

unsigned long handles_listed(DWORD pid) { return static_cast<unsigned long>(handles_of(pid).size()); }

// The process's handles by kind: "Event:12,File:3,..." (kinds=) and each kind's handle values,
// "Event:4.8.1c;File:..." (values=), so a growth says what it is and which handle is the new one,
// for a trace of the system's own handle requests to name who made it. The kind's name is read from
// one of its handles, copied into this process (NtQueryObject, ObjectTypeInformation).
struct HandleKinds {
    std::string counts, values;
    unsigned long total = 0;
};

HandleKinds handle_kinds(HANDLE process, DWORD pid) {
    struct Kind {
        std::string name;
        std::vector<ULONG_PTR> values;
    };
    std::map<USHORT, Kind> kinds;
    for (const HandleEntry& e : handles_of(pid)) {
        auto& kind = kinds[e.type];
        kind.values.push_back(e.value);
        if (!kind.name.empty()) continue;
        HANDLE copy = nullptr;
        if (!::DuplicateHandle(process, reinterpret_cast<HANDLE>(e.value), ::GetCurrentProcess(), &copy, 0, FALSE,
                               DUPLICATE_SAME_ACCESS)) {
            continue;
        }
        kind.name = test::win32::kind_of(copy);
        ::CloseHandle(copy);
    }
    HandleKinds out;
    for (auto& [type, kind] : kinds) {
        const std::string name = kind.name.empty() ? "type" + std::to_string(type) : kind.name;
        if (!out.counts.empty()) out.counts += ',';
        out.counts += name + ":" + std::to_string(kind.values.size());
        out.total += static_cast<unsigned long>(kind.values.size());
        if (!out.values.empty()) out.values += ';';
        out.values += name + ":";
        std::sort(kind.values.begin(), kind.values.end());
        for (size_t i = 0; i < kind.values.size(); ++i) {
            char hex[24];
            std::snprintf(hex, sizeof hex, "%s%llx", i ? "." : "", static_cast<unsigned long long>(kind.values[i]));
            out.values += hex;
        }
    }
    if (out.counts.empty()) out.counts = out.values = "-";
    return out;
}

Figures figures_of(HANDLE process) {
    Figures f;
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory)) return f;
    f.private_kb = memory.PrivateUsage / 1024;
    f.working_set_kb = memory.WorkingSetSize / 1024;
    f.pagefile_kb = memory.PagefileUsage / 1024;
    DWORD handles = 0;
    if (::GetProcessHandleCount(process, &handles)) f.handles = handles;
    f.handles_listed = handles_listed(::GetProcessId(process));
    f.gdi = ::GetGuiResources(process, GR_GDIOBJECTS);
    f.user = ::GetGuiResources(process, GR_USEROBJECTS);
    f.ok = true;
    return f;
}

int print_sample(DWORD pid) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_DUP_HANDLE, FALSE, pid);
    if (process == nullptr) {
        std::fprintf(stderr, "cannot open process %lu (error %lu)\n", pid, ::GetLastError());
        return 1;
    }
    Figures f = figures_of(process);
    const HandleKinds kinds = handle_kinds(process, pid);
    // The count and the kinds from one reading of the list: a handle open only for a moment (a
    // hand-over's pipe, a line of the stand-in's transcript) would otherwise be in one and not the
    // other.
    if (kinds.total != 0) f.handles_listed = kinds.total;
    ::CloseHandle(process);
    if (!f.ok) {
        std::fprintf(stderr, "no memory figures for process %lu (error %lu)\n", pid, ::GetLastError());
        return 1;
    }
    std::printf(
        "pid=%lu private_kb=%llu working_set_kb=%llu pagefile_kb=%llu handles=%lu handles_listed=%lu gdi=%lu "
        "user=%lu kinds=%s values=%s\n",
        pid, f.private_kb, f.working_set_kb, f.pagefile_kb, f.handles, f.handles_listed, f.gdi, f.user,
        kinds.counts.c_str(), kinds.values.c_str());
    return 0;
}

// ---- the copy that leaks on purpose ----------------------------------------------------------

constexpr int kObjects = 200;
constexpr SIZE_T kPrivateMiB = 16;

HICON leak_icon() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 16;
    info.bmiHeader.biHeight = 16;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP color = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    std::vector<BYTE> zeros(2 * 16, 0);
    HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, zeros.data());
    ICONINFO icon{TRUE, 0, 0, mask, color};
    HICON made = ::CreateIconIndirect(&icon);
    // The icon holds copies: only the icon itself is left behind.
    ::DeleteObject(color);
    ::DeleteObject(mask);
    return made;
}

// Each stage leaks one kind, then answers with a byte, so the other side measures it alone.
int leak() {
    HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE), out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    std::vector<void*> kept;
    for (;;) {
        char stage = 0;
        DWORD n = 0;
        if (!::ReadFile(in, &stage, 1, &n, nullptr) || n == 0 || stage == 'q') return 0;
        switch (stage) {
            case 'm': {  // committed and written, so it is neither reserved-only nor shared
                const SIZE_T size = kPrivateMiB << 20;
                auto* block =
                    static_cast<char*>(::VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
                for (SIZE_T i = 0; block != nullptr && i < size; i += 4096) block[i] = 1;
                kept.push_back(block);
                break;
            }
            case 'h':
                for (int i = 0; i < kObjects; ++i) kept.push_back(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
                break;
            case 'g':
                for (int i = 0; i < kObjects; ++i) kept.push_back(::CreateBitmap(8, 8, 1, 32, nullptr));
                break;
            case 'u':
                for (int i = 0; i < kObjects; ++i) kept.push_back(::CreatePopupMenu());
                break;
            case 'i':
                for (int i = 0; i < kObjects; ++i) kept.push_back(leak_icon());
                break;
            default:
                break;
        }
        // And what it sees of itself: some counters answer for the calling process only.
        const Figures own = figures_of(::GetCurrentProcess());
        ::WriteFile(out, &stage, 1, &n, nullptr);
        ::WriteFile(out, &own, sizeof own, &n, nullptr);
    }
}

// ---- what the counters really report --------------------------------------------------------

// The figures' names, in the order of Figures' fields.
enum Figure { kPrivate, kWorkingSet, kPagefile, kHandles, kHandlesListed, kGdi, kUser };

long long figure(const Figures& f, Figure which) {
    switch (which) {
        case kPrivate:
            return static_cast<long long>(f.private_kb);
        case kWorkingSet:
            return static_cast<long long>(f.working_set_kb);
        case kPagefile:
            return static_cast<long long>(f.pagefile_kb);
        case kHandles:
            return f.handles;
        case kHandlesListed:
            return f.handles_listed;
        case kGdi:
            return f.gdi;
        case kUser:
            return f.user;
    }
    return 0;
}

struct Check {
    char stage;
    const char* what;
    Figure figure;
    long long expected;
};

int calibrate(const char* self) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE to_child_r, to_child_w, from_child_r, from_child_w;
    if (!::CreatePipe(&to_child_r, &to_child_w, &inherit, 0) ||
        !::CreatePipe(&from_child_r, &from_child_w, &inherit, 0))
        return 1;
    ::SetHandleInformation(to_child_w, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(from_child_r, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = to_child_r;
    start.hStdOutput = from_child_w;
    start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::string command = std::string("\"") + self + "\" leak";
    PROCESS_INFORMATION child{};
    if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child)) {
        std::fprintf(stderr, "cannot start the leaking copy (error %lu)\n", ::GetLastError());
        return 1;
    }
    ::CloseHandle(to_child_r);
    ::CloseHandle(from_child_w);
    Figures own{};
    auto step = [&](char code) {
        DWORD n = 0, m = 0;
        char echo = 0;
        if (!::WriteFile(to_child_w, &code, 1, &n, nullptr)) return false;
        if (code == 'q') return true;
        return ::ReadFile(from_child_r, &echo, 1, &n, nullptr) && n == 1 && echo == code &&
               ::ReadFile(from_child_r, &own, sizeof own, &m, nullptr) && m == sizeof own;
    };
    const long long mib = static_cast<long long>(kPrivateMiB) * 1024;
    // Each stage is measured in the other process, as the benchmark measures the program.
    const Check checks[] = {
        {'m', "private bytes, KiB (16 MiB committed, written)", kPrivate, mib},
        {'m', "working set, KiB (the same 16 MiB)", kWorkingSet, mib},
        {'m', "pagefile usage, KiB (the same 16 MiB)", kPagefile, mib},
        {'h', "handles (200 events)", kHandles, kObjects},
        {'h', "handles listed (200 events)", kHandlesListed, kObjects},
        {'g', "GDI objects (200 bitmaps)", kGdi, kObjects},
        {'u', "USER objects (200 menus)", kUser, kObjects},
        {'i', "USER objects (200 icons)", kUser, kObjects},
        {'i', "GDI objects (200 icons)", kGdi, kObjects},
        // Each holds at least its 16x16 colour image, 1 KiB, wherever the system keeps it.
        {'i', "pagefile usage, KiB (the same 200 icons)", kPagefile, kObjects},
    };
    // The copy's own view before its first stage.
    if (!step('0')) return 1;
    Figures before = figures_of(child.hProcess), after = before, own_before = own;
    std::printf(
        "the copy at its start: private %llu KiB, working set %llu KiB, pagefile %llu KiB, %lu handles (%lu listed), "
        "%lu GDI, %lu USER objects\n",
        before.private_kb, before.working_set_kb, before.pagefile_kb, before.handles, before.handles_listed, before.gdi,
        before.user);
    std::printf("%-48s %9s %9s %9s  %s\n", "figure (leaked on purpose)", "expected", "outside", "inside",
                "meaningful from outside");

    char last = 0;
    for (const Check& c : checks) {
        if (c.stage != last) {
            before = figures_of(child.hProcess);
            own_before = own;
            if (!step(c.stage)) {
                std::fprintf(stderr, "the leaking copy stopped\n");
                return 1;
            }
            after = figures_of(child.hProcess);
            last = c.stage;
        }
        const long long seen = figure(after, c.figure) - figure(before, c.figure);
        const long long inside = figure(own, c.figure) - figure(own_before, c.figure);
        std::printf("%-48s %9lld %9lld %9lld  %s\n", c.what, c.expected, seen, inside,
                    seen >= c.expected * 9 / 10 ? "yes" : "no");
    }
    step('q');
    ::WaitForSingleObject(child.hProcess, 30000);
    ::CloseHandle(child.hProcess);
    ::CloseHandle(child.hThread);
    return 0;
}

}  // namespace
}  // namespace dravlen

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "leak") return dravlen::leak();
    if (argc >= 2 && std::string(argv[1]) == "calibrate") return dravlen::calibrate(argv[0]);
    if (argc >= 3 && std::string(argv[1]) == "sample")
        return dravlen::print_sample(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (argc >= 3 && std::string(argv[1]) == "sample-window") {
        std::wstring cls(argv[2], argv[2] + std::strlen(argv[2]));
        HWND window = ::FindWindowW(cls.c_str(), nullptr);
        DWORD pid = 0;
        if (window == nullptr || ::GetWindowThreadProcessId(window, &pid) == 0) {
            std::fprintf(stderr, "no window of class %s\n", argv[2]);
            return 1;
        }
        return dravlen::print_sample(pid);
    }
    std::fprintf(stderr, "usage: win_resources sample <pid> | sample-window <class> | calibrate\n");
    return 2;
}
