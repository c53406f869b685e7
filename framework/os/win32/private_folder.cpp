/*
 * Creates folders that only the current user may enter, and restricts an existing one in the same
 * way. Both public functions start from an access list built for the user of the process token and
 * pass it to the creation itself, so a new folder is not open to others even for a moment. One
 * function accepts a given folder that already exists, after checking that it is a real folder
 * owned by this user; the other insists on a new one and tries random names until one is free.
 */
#include <windows.h>
#include <bcrypt.h>
#include <sddl.h>
#include <aclapi.h>

#include <memory>
#include <string>

#include "framework/core/base/private_folder.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw {
namespace {

using os::win32::Handle;
using os::win32::last_error_text;

std::filesystem::path default_root() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    // On success the count leaves out the terminator; a larger value means the buffer was too
    // small. The empty path tells the caller of the failure.
    if (n == 0 || n > MAX_PATH) return {};
    return std::filesystem::path(std::wstring(buffer, n));
}

// The system allocates the converted descriptor with LocalAlloc, so it must be released with
// LocalFree.
struct LocalFreeDeleter {
    void operator()(void* p) const { ::LocalFree(p); }
};

// An access list that lets the current user, and nobody else, do anything in the folder and what it
// will hold; it is protected from the parent's inherited entries.
Result<std::unique_ptr<void, LocalFreeDeleter>> owner_only_descriptor() {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return Error{last_error_text()};
    Handle token(raw_token);
    // The first call is expected to fail and only reports the size needed; the second fills the
    // buffer.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return Error{last_error_text()};
    }
    // The SID lies inside buffer, which must therefore live until the SID has been turned into
    // text.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
    wchar_t* sid_text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &sid_text)) return Error{last_error_text()};
    // D:P is a protected access list, A allows, OICI passes the entry on to files and subfolders,
    // and FA is full file access. User S-1-5-21-1-2-3-1001 gives
    // D:P(A;OICI;FA;;;S-1-5-21-1-2-3-1001).
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")";
    ::LocalFree(sid_text);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return Error{last_error_text()};
    }
    return std::unique_ptr<void, LocalFreeDeleter>(descriptor);
}

// Turns 8 random bytes into 16 characters and keeps all 64 bits: the low five bits pick one of 32
// digits, the high three one of the first eight. Byte 0xC5 gives "56" and 0xFF gives "v7". Lower
// case alone avoids names that differ only in case, which Windows would take as the same.
Result<std::wstring> random_suffix() {
    unsigned char bytes[8];
    const NTSTATUS status = ::BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status != 0) return make_error("the system's random source failed");
    static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuv";
    std::wstring out;
    for (unsigned char b : bytes) {
        out += digits[b & 31];
        out += digits[(b >> 5) & 7];
    }
    return out;
}

Result<std::string> owner_of(const std::filesystem::path& dir, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = ::GetNamedSecurityInfoW(dir.wstring().c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                             nullptr, nullptr, nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return Error{os::win32::error_text(rc)};
    // owner points into descriptor, so the comparison has to come before the free.
    const bool ours = owner != nullptr && ::EqualSid(owner, user);
    ::LocalFree(descriptor);
    return std::string(ours ? "ours" : "theirs");
}

}  // namespace

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
    const std::string name = os::win32::narrow(dir.wstring());
    auto descriptor = owner_only_descriptor();
    if (!descriptor) return Error{"cannot create " + name + ": " + descriptor.error()};
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
    // The parent folder must exist, as only the last level is created.
    if (::CreateDirectoryW(dir.wstring().c_str(), &attributes)) return success();
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return Error{"cannot create " + name + ": " + last_error_text()};

    const DWORD kind = ::GetFileAttributesW(dir.wstring().c_str());
    if (kind == INVALID_FILE_ATTRIBUTES) return Error{"cannot inspect " + name + ": " + last_error_text()};
    // Tested before the directory bit, because a link to a folder carries both attributes.
    if (kind & FILE_ATTRIBUTE_REPARSE_POINT) return Error{name + " is a symbolic link, not a folder of its own"};
    if (!(kind & FILE_ATTRIBUTE_DIRECTORY)) return Error{name + " is not a folder"};

    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner_sid = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted) ||
        !::GetSecurityDescriptorOwner(descriptor->get(), &owner_sid, &defaulted)) {
        return Error{"cannot inspect " + name + ": " + last_error_text()};
    }
    // The descriptor names no owner; the one to compare with is the user the DACL's entry is for.
    void* ace = nullptr;
    if (dacl == nullptr || !::GetAce(dacl, 0, &ace)) return Error{"cannot inspect " + name + ": " + last_error_text()};
    // The SID is stored inside the entry from SidStart on, so its address serves as the SID. It
    // belongs to descriptor, which must stay alive until the last use of user and dacl.
    PSID user = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    auto owner = owner_of(dir, user);
    if (!owner) return Error{"cannot inspect " + name + ": " + owner.error()};
    if (*owner != "ours") return Error{name + " belongs to another user"};
    // Replaces the access list only after the ownership check; the protected flag cuts off entries
    // inherited from the parent.
    const DWORD rc = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(dir.wstring().c_str()), SE_FILE_OBJECT,
                                             DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                             nullptr, nullptr, dacl, nullptr);
    if (rc != ERROR_SUCCESS) return Error{"cannot restrict " + name + ": " + os::win32::error_text(rc)};
    return success();
}

Result<std::filesystem::path> create_private_folder(const std::filesystem::path& root, std::string_view prefix) {
    const std::filesystem::path base = root.empty() ? default_root() : root;
    auto fail = [&](const std::string& why) -> Result<std::filesystem::path> {
        return make_error("cannot create a private folder in " + os::win32::narrow(base.wstring()) + ": " + why);
    };
    // Only a failed lookup of the temporary folder leaves base empty, since a root that was given
    // is used as it is.
    if (base.empty()) return fail(last_error_text());
    auto descriptor = owner_only_descriptor();
    if (!descriptor) return fail(descriptor.error());
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor->get(), FALSE};
    const std::wstring wide_prefix = os::win32::widen(prefix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto suffix = random_suffix();
        if (!suffix) return fail(suffix.error());
        const std::filesystem::path candidate = base / (wide_prefix + *suffix);
        if (::CreateDirectoryW(candidate.wstring().c_str(), &attributes)) return candidate;
        // Only a name already taken leads to another try; an existing folder is never adopted, and
        // any other error ends the search at once.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return fail(last_error_text());
    }
    return fail("no unused name was found");
}

}  // namespace dravlen::fw
