#include "framework/backends/gtk/platform/downloads.hpp"

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "framework/backends/gtk/platform/web_engine.hpp"

namespace dravlen::fw::gtk {
namespace {

// One download as the core sees it, attached to the download object. It holds no reference to
// the object (the object holds it): the engine keeps a download alive until "finished", and the
// core lets go of it by then.
class Download final : public PlatformDownload {
public:
    explicit Download(WebKitDownload* download) : download_(download) {}

    void set_destination(const std::filesystem::path& path) override {
        if (download_ == nullptr) return;
        // The core created the file, empty, so the engine is to replace it.
        webkit_download_set_allow_overwrite(download_, TRUE);
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (uri != nullptr) webkit_download_set_destination(download_, uri);
        g_free(uri);
    }
    void cancel() override {
        if (cancelled_) return;
        cancelled_ = true;
        if (download_ != nullptr) webkit_download_cancel(download_);
    }
    void forget() { download_ = nullptr; }

    bool cancelled() const { return cancelled_; }
    DownloadId id = 0;
    WindowSink* sink = nullptr;
    std::string failure;

private:
    WebKitDownload* download_;
    bool cancelled_ = false;
};

constexpr const char* kKey = "dravlen-download";

// The record, or null once the core has cancelled it or its window is gone: then nothing more is
// reported.
Download* reporting(WebKitDownload* download) {
    auto* record = static_cast<std::shared_ptr<Download>*>(g_object_get_data(G_OBJECT(download), kKey));
    if (record == nullptr || (*record)->cancelled() || (*record)->id == 0) return nullptr;
    if (WebEngine::view_sink(webkit_download_get_web_view(download)) != (*record)->sink) return nullptr;
    return record->get();
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    Download* record = reporting(download);
    // TRUE: no default destination, ever; a download without one fails.
    if (record != nullptr) record->sink->on_download_named(record->id, suggested != nullptr ? suggested : "");
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    Download* record = reporting(download);
    if (record != nullptr && record->failure.empty()) {
        record->failure = error != nullptr && error->message != nullptr ? error->message : "the download failed";
    }
}

void on_finished(WebKitDownload* download, gpointer) {
    Download* record = reporting(download);
    if (record == nullptr) return;
    DownloadEnd end;
    if (!record->failure.empty()) end.failure = record->failure;
    // The engine calls a transfer the server broke off finished; the core compares the lengths.
    WebKitURIResponse* response = webkit_download_get_response(download);
    guint64 announced = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
    if (announced > 0) end.announced_bytes = announced;
    end.received_bytes = webkit_download_get_received_data_length(download);
    record->sink->on_download_ended(record->id, end);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    auto record = std::make_shared<Download>(download);
    g_object_set_data_full(G_OBJECT(download), kKey, new std::shared_ptr<Download>(record),
                           [](gpointer p) {
                               auto* held = static_cast<std::shared_ptr<Download>*>(p);
                               (*held)->forget();
                               delete held;
                           });
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), nullptr);

    WebKitWebView* view = webkit_download_get_web_view(download);
    WindowSink* sink = WebEngine::view_sink(view);
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    if (sink == nullptr || uri == nullptr) {
        record->cancel();  // from no window of ours: nobody asked for it
        return;
    }
    const char* page = webkit_web_view_get_uri(view);
    record->sink = sink;
    record->id = record->sink->on_download_started(DownloadReport{uri, page != nullptr ? page : ""}, record);
    if (record->id == 0) record->cancel();
}

}  // namespace

void watch_downloads(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

Result<std::filesystem::path> download_folder() {
    const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path home = g_get_home_dir();
    // Without a configured folder GLib answers the home folder itself, which is no place to drop
    // files a page sent.
    std::filesystem::path folder = special == nullptr || special[0] == '\0' || std::filesystem::path(special) == home
                                       ? home / "Downloads"
                                       : std::filesystem::path(special);
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return Error{folder.string() + " cannot be created: " + g_strerror(errno)};
    }
    return folder;
}

}  // namespace dravlen::fw::gtk
