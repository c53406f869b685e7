#pragma once
// Which downloads a window accepts and under which name they are saved. A page (or any frame in
// it) can start a download without asking anyone, so the rule is strict: only a download the user
// started by a click, in a window whose top page is one the program trusts with downloads, and
// only under a plain, fresh file name inside the download folder.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw {

// What the engine says about a download when it starts, before its name is known.
struct DownloadStart {
    bool user_gesture = false;   // started from a click or key press, not by a script on its own
    std::string top_page_url;    // the address of the window's top page at that moment
};

// Refuses unless the download comes from a user gesture while the top page's origin is one of
// `trusted_origins` (serialised origins, e.g. "https://app.example"). An empty list refuses all.
Result<void> accept_download(const DownloadStart& start, const std::vector<std::string>& trusted_origins);

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxFileName = 255;

// Turns the name a server or page suggests into a plain file name: only its last path component,
// no control characters, no leading dots (a hidden file) or trailing dots and spaces, '_' for
// bytes that are not UTF-8 and for characters Windows refuses (<>:"|?*), a '_' before a Windows
// device name ("_NUL.txt"), at most kMaxFileName bytes with room left for a " (n)" counter and the
// suffix an engine adds to the file while writing it. The
// same on every system: files travel. Refuses names that would be empty and names of files a
// desktop may run or launch on a double click (.desktop, .sh, .exe, ...).
Result<std::string> safe_download_name(std::string_view suggested);

// "report.pdf" with n = 0 is itself; n = 2 gives "report (2).pdf".
std::string numbered_name(std::string_view name, unsigned n);

enum class Claim { Taken, Exists, Failed };
inline constexpr unsigned kMaxNameCounter = 999;

// Tries the numbered names of `safe_name` in order until `claim` takes one (creating the file
// exclusively, so an existing file is never replaced). Stops at the first real failure.
Result<std::string> claim_download_name(std::string_view safe_name,
                                        const std::function<Claim(const std::string& name)>& claim);

}  // namespace dravlen::fw
