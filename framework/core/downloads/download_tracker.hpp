#pragma once
// Every download of one window, from the engine's first word to the file on disk: whether the
// user asked for it, the name it gets, the file claimed for it, what is left behind when it fails
// and when the user is told. A backend only reports and obeys (platform_download.hpp).

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/downloads/platform_download.hpp"

namespace dravlen::fw {

class Platform;

class DownloadTracker {
public:
    // How a download the user asked for ended: `saved` is the file's full path (UTF-8), or empty
    // with `failure` saying why nothing was saved. Telling the user is the program's part.
    using Finished = std::function<void(const std::string& saved, const std::string& failure)>;

    // `trusted_origins` are the top pages that may save a download (empty: none may).
    DownloadTracker(Platform& platform, std::vector<std::string> trusted_origins, Finished finished);
    // Downloads still running are cancelled and their files removed: nobody would be told of them.
    ~DownloadTracker();
    DownloadTracker(const DownloadTracker&) = delete;
    DownloadTracker& operator=(const DownloadTracker&) = delete;

    // Every navigation the window's engine asks about, before any download it may turn into.
    void note_navigation(std::string_view url, bool user_gesture);

    // The engine's reports (WindowSink's download methods). A download no navigation turned into
    // (a link's `download` attribute, a script) is the user's when `take_activation` uses up the
    // top page's fresh click.
    DownloadId started(const DownloadReport& report, std::shared_ptr<PlatformDownload> engine,
                       const std::function<bool()>& take_activation = {});
    void named(DownloadId id, std::string_view suggested);
    void ended(DownloadId id, const DownloadEnd& end);

    // Cancels every running download and removes its file, telling nobody: the window or the
    // program is going, and a notification would outlive it.
    void cancel_all();

    // A download is matched to the navigation that became it by address. The memory only has to
    // span the moment between the two, in which a busy page (its frames, their redirects) may
    // ask for a dozen other navigations; older than 32 means a click long past. Flooding it only
    // pushes a click out, which refuses a download and never accepts one.
    static constexpr std::size_t kRememberedNavigations = 32;

private:
    struct Running {
        std::shared_ptr<PlatformDownload> engine;
        std::filesystem::path file;  // the name claimed for it; empty until named
    };
    struct Navigation {
        std::size_t digest;  // of the address: a page may navigate to data: addresses of megabytes
        std::size_t size;
        bool user_gesture;
    };

    bool take_gesture(std::string_view url);
    // Cancels a download the core gives up, removes its file and says why.
    void give_up(DownloadId id, const std::string& why);
    void tell(const std::string& saved, const std::string& failure);

    Platform& platform_;
    std::vector<std::string> trusted_origins_;
    Finished finished_;
    std::deque<Navigation> navigations_;
    std::map<DownloadId, Running> running_;
    DownloadId last_id_ = 0;
};

}  // namespace dravlen::fw
