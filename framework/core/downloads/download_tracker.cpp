#include "framework/core/downloads/download_tracker.hpp"

#include <exception>
#include <functional>
#include <system_error>
#include <utility>

#include "framework/core/base/new_file.hpp"
#include "framework/core/downloads/download_rule.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {
namespace {

// Names are UTF-8 on every system; a path's own narrow form is not (on Windows it is the code
// page, which cannot hold every name).
std::filesystem::path path_of(const std::string& utf8) { return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())); }

std::string text_of(const std::filesystem::path& path) {
    try {
        std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::exception&) {
        return {};  // a name the system gave in no encoding we can show
    }
}

// The file is made exclusively, so a file that appears meanwhile is never replaced and a link
// planted in its place is never followed.
Claim claim_file(const std::filesystem::path& path, std::string& why) {
    auto file = NewFile::create(path);
    if (file) return file->close() ? Claim::Taken : Claim::Failed;
    std::error_code ec;
    if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec) {
        return Claim::Exists;
    }
    why = file.error();
    return Claim::Failed;
}

// Nothing a page sent may be run by a double click. Where files carry no such permission (Windows)
// this changes nothing: there the type is what runs a file, and the name rule refuses runnable
// types; the engine marks the file as coming from the internet.
void make_not_executable(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec || status.type() != std::filesystem::file_type::regular) return;
    constexpr perms kExecute = perms::owner_exec | perms::group_exec | perms::others_exec;
    if ((status.permissions() & kExecute) == perms::none) return;
    std::filesystem::permissions(path, kExecute, std::filesystem::perm_options::remove, ec);
}

void remove_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a file already gone is what was wanted
}

}  // namespace

DownloadTracker::DownloadTracker(Platform& platform, std::vector<std::string> trusted_origins, Finished finished)
    : platform_(platform), trusted_origins_(std::move(trusted_origins)), finished_(std::move(finished)) {}

DownloadTracker::~DownloadTracker() { cancel_all(); }

void DownloadTracker::cancel_all() {
    // Taken out first: the engines report nothing of a cancelled download, but nothing here may
    // depend on that while the map is being walked.
    auto running = std::move(running_);
    running_.clear();
    for (auto& [id, download] : running) {
        download.engine->cancel();
        if (!download.file.empty()) remove_file(download.file);
    }
}

void DownloadTracker::note_navigation(std::string_view url, bool user_gesture) {
    navigations_.push_back(Navigation{std::hash<std::string_view>{}(url), url.size(), user_gesture});
    while (navigations_.size() > kRememberedNavigations) navigations_.pop_front();
}

bool DownloadTracker::take_gesture(std::string_view url) {
    std::size_t digest = std::hash<std::string_view>{}(url);
    // The latest navigation to the address decides, and it is used up: a click is good for the
    // one download it started, not for a script's later one of the same address.
    for (auto it = navigations_.rbegin(); it != navigations_.rend(); ++it) {
        if (it->digest == digest && it->size == url.size()) {
            bool gesture = it->user_gesture;
            navigations_.erase(std::next(it).base());
            return gesture;
        }
    }
    return false;
}

DownloadId DownloadTracker::started(const DownloadReport& report, std::shared_ptr<PlatformDownload> engine,
                                    const std::function<bool()>& take_activation) {
    if (!engine) return 0;
    bool gesture = take_gesture(report.url) || (take_activation && take_activation());
    // A refusal is silent: the user did not ask for the file, so there is nothing to tell them.
    if (!accept_download(DownloadStart{gesture, report.top_page_url}, trusted_origins_)) {
        engine->cancel();
        return 0;
    }
    DownloadId id = ++last_id_;
    running_.emplace(id, Running{std::move(engine), {}});
    return id;
}

void DownloadTracker::named(DownloadId id, std::string_view suggested) {
    auto it = running_.find(id);
    // Asked twice: the engine already writes where it was told the first time.
    if (it == running_.end() || !it->second.file.empty()) return;
    auto name = safe_download_name(suggested);
    if (!name) return give_up(id, name.error());
    auto folder = platform_.downloads_folder();
    if (!folder) return give_up(id, "the download folder cannot be used: " + folder.error());
    std::string why;
    auto claimed = claim_download_name(*name, [&](const std::string& candidate) {
        return claim_file(*folder / path_of(candidate), why);
    });
    if (!claimed) return give_up(id, why.empty() ? claimed.error() : claimed.error() + " (" + why + ")");
    it->second.file = *folder / path_of(*claimed);
    it->second.engine->set_destination(it->second.file);
}

void DownloadTracker::ended(DownloadId id, const DownloadEnd& end) {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    std::optional<std::string> failure = end.failure;
    // Less than the server announced is a file cut short, whatever the engine calls it.
    if (!failure && end.announced_bytes && end.received_bytes < *end.announced_bytes) {
        failure = "the transfer broke off after " + std::to_string(end.received_bytes) + " of " +
                  std::to_string(*end.announced_bytes) + " bytes";
    }
    Running download = std::move(it->second);
    running_.erase(it);
    if (download.file.empty()) {
        // Nothing was claimed, so whatever the engine did, it did not write where we said.
        tell("", failure && !failure->empty() ? *failure : std::string("the download ended before it had a name"));
        return;
    }
    if (failure) {
        // The name was ours, and so is whatever the engine left in it.
        remove_file(download.file);
        tell("", failure->empty() ? std::string("the download failed") : *failure);
        return;
    }
    make_not_executable(download.file);
    // The user clicked for this file and there is no download list: this is the only word of it.
    std::string saved = text_of(download.file);
    tell(saved.empty() ? text_of(download.file.filename()) : saved, "");
}

void DownloadTracker::give_up(DownloadId id, const std::string& why) {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    Running download = std::move(it->second);
    running_.erase(it);
    download.engine->cancel();
    if (!download.file.empty()) remove_file(download.file);
    tell("", why);
}

void DownloadTracker::tell(const std::string& saved, const std::string& failure) {
    if (finished_) finished_(saved, failure);
}

}  // namespace dravlen::fw
