#include "framework/backends/gtk/platform/downloads.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <map>
#include <string>

namespace dravlen::fw::gtk {
namespace {

// A navigation the view asked about recently, and whether a user gesture started it. Downloads
// do not say how they started, but the navigation that turned into one does.
struct RecentNavigation {
    std::string uri;
    bool user_gesture;
};
constexpr std::size_t kRememberedNavigations = 32;

struct ViewRecord {
    WindowSink* sink;
    std::deque<RecentNavigation> navigations;
};

// Marks this file's handlers on a view, so they can be told from everyone else's.
int g_watch_marker;

std::map<WebKitWebView*, ViewRecord>& views() {
    static std::map<WebKitWebView*, ViewRecord> records;
    return records;
}

// What one download has come to; attached to the download object.
struct DownloadState {
    std::string path;        // claimed file, empty until claimed
    bool refused = false;    // cancelled by the rule: nothing to report
    bool failed = false;
    std::string failure;
};

DownloadState& state_of(WebKitDownload* download) {
    auto* state = static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "dravlen-download"));
    if (state == nullptr) {
        state = new DownloadState();
        g_object_set_data_full(G_OBJECT(download), "dravlen-download", state,
                               [](gpointer p) { delete static_cast<DownloadState*>(p); });
    }
    return *state;
}

WindowSink* sink_of(WebKitDownload* download) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto it = views().find(view);
    return it == views().end() ? nullptr : it->second.sink;
}

bool started_by_gesture(WebKitWebView* view, const std::string& uri) {
    auto it = views().find(view);
    if (it == views().end()) return false;
    const auto& navigations = it->second.navigations;
    for (auto n = navigations.rbegin(); n != navigations.rend(); ++n) {
        if (n->uri == uri) return n->user_gesture;
    }
    return false;
}

std::filesystem::path download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path home = g_get_home_dir();
    // Without a configured folder GLib answers the home folder itself, which is no place to drop
    // files a page sent.
    if (special == nullptr || special[0] == '\0' || std::filesystem::path(special) == home) {
        return home / "Downloads";
    }
    return special;
}

void refuse(WebKitDownload* download) {
    state_of(download).refused = true;
    webkit_download_cancel(download);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    DownloadState& state = state_of(download);
    WindowSink* sink = sink_of(download);
    if (state.refused || sink == nullptr) {
        refuse(download);
        return TRUE;
    }
    auto name = sink->on_download_named(suggested != nullptr ? suggested : "");
    if (!name) {
        state.failure = name.error();
        webkit_download_cancel(download);
        return TRUE;
    }
    std::filesystem::path folder = download_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        state.failure = "the download folder " + folder.string() + " cannot be created";
        webkit_download_cancel(download);
        return TRUE;
    }
    // The name is taken by creating the file exclusively, so a file that appears meanwhile is
    // never replaced, and a symbolic link in its place is never followed.
    auto claimed = claim_download_name(*name, [&](const std::string& candidate) {
        std::filesystem::path path = folder / candidate;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return Claim::Taken;
        }
        return errno == EEXIST ? Claim::Exists : Claim::Failed;
    });
    if (!claimed) {
        state.failure = claimed.error();
        webkit_download_cancel(download);
        return TRUE;
    }
    state.path = (folder / *claimed).string();
    // The file is ours now (empty); the engine writes into it.
    webkit_download_set_allow_overwrite(download, TRUE);
    gchar* uri = g_filename_to_uri(state.path.c_str(), nullptr, nullptr);
    webkit_download_set_destination(download, uri);
    g_free(uri);
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState& state = state_of(download);
    state.failed = true;
    if (state.failure.empty()) state.failure = error != nullptr ? error->message : "the download failed";
}

void on_finished(WebKitDownload* download, gpointer) {
    DownloadState& state = state_of(download);
    if (state.refused) return;
    WindowSink* sink = sink_of(download);
    if (state.failed || !state.failure.empty()) {
        // Whatever the engine left of a file it did not finish is removed; the name was ours.
        if (!state.path.empty()) ::unlink(state.path.c_str());
        if (sink != nullptr) sink->on_download_finished("", state.failure);
        return;
    }
    // Nothing the page sent may be run by a double click.
    struct stat st {};
    if (::lstat(state.path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
        ::chmod(state.path.c_str(), st.st_mode & ~mode_t(0111));
    }
    if (sink != nullptr) sink->on_download_finished(state.path, "");
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WindowSink* sink = sink_of(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);
    if (sink == nullptr || uri == nullptr) {
        refuse(download);
        return;
    }
    DownloadStart start{started_by_gesture(view, uri), page != nullptr ? page : ""};
    if (!sink->on_download_started(start)) refuse(download);
}

gboolean on_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto it = views().find(view);
    if (uri == nullptr || it == views().end()) return FALSE;
    auto& navigations = it->second.navigations;
    navigations.push_back(RecentNavigation{uri, webkit_navigation_action_is_user_gesture(action) != FALSE});
    while (navigations.size() > kRememberedNavigations) navigations.pop_front();
    return FALSE;  // only watching: the navigation rule is decided elsewhere
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

void watch_downloads(WebKitWebView* view, WindowSink& sink) {
    views()[view] = ViewRecord{&sink, {}};
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_policy), &g_watch_marker);
}

void forget_downloads(WebKitWebView* view) {
    g_signal_handlers_disconnect_by_data(view, &g_watch_marker);
    views().erase(view);
}

}  // namespace dravlen::fw::gtk
