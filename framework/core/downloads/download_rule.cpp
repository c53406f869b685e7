#include "framework/core/downloads/download_rule.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "framework/core/base/text.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {
namespace {

// Files a desktop or a shell may run, launch or install when opened. Compared case-insensitively
// on the last extension.
constexpr std::array kRunnableExtensions = {
    "desktop", "kdelnk", "sh",  "bash", "zsh", "csh", "ksh", "fish", "command", "run",  "bin",
    "appimage", "flatpakref", "flatpakrepo", "snap", "deb", "rpm", "jar", "exe", "msi", "com", "bat",
    "cmd",     "ps1",    "vbs", "vbe",  "jse", "wsf", "scr", "pif",  "lnk",     "reg", "js",
    "wsh",     "hta",    "cpl", "msc",  "msp", "url", "application", "appref-ms", "settingcontent-ms",
};

// Names Windows takes for its devices whatever follows the first dot ("NUL.txt" is the null device):
// a file saved under one is lost, or written to a port. Refused on every system, since files travel.
constexpr std::array kDeviceNames = {"con",  "prn",  "aux",  "nul",  "com0", "com1", "com2", "com3", "com4",
                                     "com5", "com6", "com7", "com8", "com9", "lpt0", "lpt1", "lpt2", "lpt3",
                                     "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9", "conin$", "conout$"};

// Room kept for " (999)" when the name has to be numbered, and for the suffix the engines give
// the file while they write it (".wkdownload", ".crdownload"): a name that fits only without it
// fails half-way through the download.
constexpr std::size_t kCounterRoom = 6;
constexpr std::size_t kEngineSuffixRoom = 16;

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

bool is_trimmed(char c) { return c == ' ' || c == '.'; }

// Characters Windows refuses in a name; ':' would even name a hidden stream of another file.
bool is_forbidden(char c) { return std::string_view("<>:\"|?*").find(c) != std::string_view::npos; }

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_sequence(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if (lead == 0xE0 && byte(1) < 0xA0) return 0;
    if (lead == 0xED && byte(1) >= 0xA0) return 0;
    if (lead == 0xF0 && byte(1) < 0x90) return 0;
    if (lead == 0xF4 && byte(1) >= 0x90) return 0;
    return length;
}

bool is_device_name(std::string_view name) {
    std::string stem = ascii_lower(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), stem) != kDeviceNames.end();
}

}  // namespace

Result<void> accept_download(const DownloadStart& start, const std::vector<std::string>& trusted_origins) {
    if (trusted_origins.empty()) return Error{"downloads are not accepted in this window"};
    auto page = url::parse(start.top_page_url);
    std::string origin = page ? page->origin() : std::string("null");
    if (origin == "null" || std::find(trusted_origins.begin(), trusted_origins.end(), origin) == trusted_origins.end()) {
        return Error{"downloads are accepted only while the window shows one of its download origins"};
    }
    if (!start.user_gesture) return Error{"a download must be started by the user"};
    return success();
}

Result<std::string> safe_download_name(std::string_view suggested) {
    // Only the last component: a name is never a path, whichever separator it uses.
    std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);

    std::string name;
    name.reserve(suggested.size());
    for (std::size_t i = 0; i < suggested.size();) {
        std::size_t length = utf8_sequence(suggested.substr(i));
        if (length == 0) {
            // Not UTF-8: the name could not be shown or, on Windows, written at all.
            name.push_back('_');
            ++i;
            continue;
        }
        char c = suggested[i];
        auto u = static_cast<unsigned char>(c);
        if (length == 1 && (u < 0x20 || u == 0x7F)) {
            ++i;  // NUL, new lines, escapes: nothing a name needs
            continue;
        }
        if (length == 1 && is_forbidden(c)) {
            name.push_back('_');
        } else {
            name.append(suggested.substr(i, length));
        }
        i += length;
    }
    // Leading dots would hide the file ("..", ".bashrc"); trailing dots and spaces confuse other
    // systems the file may travel to.
    std::size_t first = 0;
    while (first < name.size() && (is_trimmed(name[first]))) ++first;
    std::size_t last = name.size();
    while (last > first && is_trimmed(name[last - 1])) --last;
    name = name.substr(first, last - first);
    if (name.empty()) return Error{"the download has no usable file name"};
    if (is_device_name(name)) name.insert(0, "_");

    std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : ascii_lower(name.substr(dot + 1));
    if (std::find(kRunnableExtensions.begin(), kRunnableExtensions.end(), extension) != kRunnableExtensions.end()) {
        return Error{"\"" + name + "\" was not saved: files of this type can run as programs"};
    }

    std::size_t limit = kMaxFileName - kCounterRoom - kEngineSuffixRoom;
    if (name.size() > limit) {
        // Keep the extension, shorten the stem: the type of the file is what the user opens it by.
        std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
        if (ext.size() > 16) ext.clear();
        std::string stem(cut_utf8(std::string_view(name).substr(0, dot == std::string::npos ? name.size() : dot),
                                  limit - ext.size()));
        while (!stem.empty() && is_trimmed(stem.back())) stem.pop_back();
        if (stem.empty()) return Error{"the download has no usable file name"};
        name = stem + ext;
    }
    return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    std::size_t dot = name.rfind('.');
    // "archive.tar.gz" reads best as "archive (1).tar.gz".
    if (dot != std::string_view::npos && dot >= 4 && name.substr(dot - 4, 4) == ".tar") dot -= 4;
    std::string counter = " (" + std::to_string(n) + ")";
    if (dot == std::string_view::npos || dot == 0) return std::string(name) + counter;
    return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

Result<std::string> claim_download_name(std::string_view safe_name,
                                        const std::function<Claim(const std::string& name)>& claim) {
    for (unsigned n = 0; n <= kMaxNameCounter; ++n) {
        std::string candidate = numbered_name(safe_name, n);
        switch (claim(candidate)) {
            case Claim::Taken:
                return candidate;
            case Claim::Exists:
                continue;
            case Claim::Failed:
                return Error{"\"" + candidate + "\" could not be created in the download folder"};
        }
    }
    return Error{"\"" + std::string(safe_name) + "\" was not saved: too many files of that name"};
}

}  // namespace dravlen::fw
