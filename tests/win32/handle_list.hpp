// A process's open kernel handles, from the system's list of every handle
// (NtQuerySystemInformation, SystemExtendedHandleInformation) rather than the process's own
// counter, which Wine leaves at 0 (GetProcessHandleCount answers 0 there). Shared by the tests that
// check a path closes what it opens and by the long-day probe (bench/startup/win_resources).
#pragma once

#include <windows.h>
// winternl.h needs windows.h first.
#include <winternl.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace dravlen::test::win32 {

struct HandleEntry {
    void* object;
    ULONG_PTR pid;
    ULONG_PTR value;
    ULONG access;
    USHORT backtrace;
    USHORT type;
    ULONG attributes;
    ULONG reserved;
};

// The process's entries of the system's handle list; empty when the system gives no list.
inline std::vector<HandleEntry> handles_of(DWORD pid) {
    struct HandleList {
        ULONG_PTR count;
        ULONG_PTR reserved;
        HandleEntry entries[1];
    };
    using Query = LONG(WINAPI*)(int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return {};
    constexpr int kSystemExtendedHandleInformation = 64;
    constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004L);
    std::vector<unsigned char> buffer(1 << 20);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status =
            query(kSystemExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kInfoLengthMismatch) {
            buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 65536));
            continue;
        }
        if (status < 0) return {};
        const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
        std::vector<HandleEntry> out;
        for (ULONG_PTR i = 0; i < list->count; ++i) {
            if (list->entries[i].pid == pid) out.push_back(list->entries[i]);
        }
        return out;
    }
    return {};
}

// The kind of a handle of this process ("Event", "File", ...), read from the object itself
// (NtQueryObject, ObjectTypeInformation); empty when the system does not say.
inline std::string kind_of(HANDLE handle) {
    using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    static const auto query = reinterpret_cast<QueryObject>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (query == nullptr) return {};
    alignas(8) unsigned char info[1024] = {};
    constexpr int kObjectTypeInformation = 2;
    if (query(handle, kObjectTypeInformation, info, sizeof info, nullptr) < 0) return {};
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(info);
    std::string out;
    for (USHORT i = 0; name->Buffer != nullptr && i < name->Length / 2; ++i) {
        out += static_cast<char>(name->Buffer[i] < 128 ? name->Buffer[i] : '?');
    }
    return out;
}

// This process's handles, counted by kind.
inline std::map<std::string, long> own_handles_by_kind() {
    std::map<USHORT, std::string> names;
    std::map<std::string, long> out;
    for (const HandleEntry& e : handles_of(::GetCurrentProcessId())) {
        auto [it, fresh] = names.try_emplace(e.type);
        if (fresh || it->second.empty()) it->second = kind_of(reinterpret_cast<HANDLE>(e.value));
        ++out[it->second.empty() ? "type" + std::to_string(e.type) : it->second];
    }
    return out;
}

}  // namespace dravlen::test::win32
