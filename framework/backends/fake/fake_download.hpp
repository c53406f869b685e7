#pragma once
// Downloads as the two real engines run them, each with its backend's side in front, so the
// core's tracker is tested against the orders and files it meets there. Both write real files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/backends/fake/fake_platform.hpp"

namespace dravlen::fw::fake {

// What one download's engine was asked, shared by both models.
struct EngineDownload final : PlatformDownload {
    void set_destination(const std::filesystem::path& path) override;
    void cancel() override;

    std::optional<std::filesystem::path> destination;
    bool cancelled = false;
    bool destination_too_late = false;  // set when the engine no longer waited for a name
    int destinations_set = 0;
    bool waiting_for_name = false;
    std::function<void()> on_cancel;  // what the engine itself does then (its own files)
};

// WebKitGTK: "download-started" first (the download's address and nothing else; cancelling there
// ends it before any request), then "decide-destination" with the suggested name once the
// response is in, "created-destination" when the engine opens its file, data, and "finished"; a
// failure or a cancel gives "failed" and then "finished". The engine writes an intermediate file
// beside the destination, moves it over the destination at the end (the backend allows the
// replacing: the core made the destination empty) and deletes it when the download fails. A
// handler that answers "decide-destination" without a destination fails the download.
class WebKitDownload {
public:
    WebKitDownload(FakeWindow& window, std::string url);
    ~WebKitDownload();
    WebKitDownload(const WebKitDownload&) = delete;
    WebKitDownload& operator=(const WebKitDownload&) = delete;

    bool start();                                   // "download-started"; false: cancelled there
    bool decide_destination(std::string_view suggested);  // false: no destination (cancelled or failed)
    void receive(std::string_view bytes);           // "created-destination" before the first bytes
    void finish();                                  // the response ended (complete, or cut short)
    void announce(std::uint64_t bytes) { announced_ = bytes; }  // the response's Content-Length
    void fail(const std::string& message);          // the network or the disk failed

    std::filesystem::path intermediate() const;
    const std::vector<std::string>& signals() const { return signals_; }
    // What the backend reported at the end; nullopt while running, or when it reported nothing.
    const std::optional<std::optional<std::string>>& reported_end() const { return reported_end_; }
    const EngineDownload& engine() const { return *engine_; }
    DownloadId id() const { return id_; }

private:
    void emit(const std::string& signal) { signals_.push_back(signal); }
    void end(const std::optional<std::string>& failure);

    FakeWindow& window_;
    std::string url_;
    std::shared_ptr<EngineDownload> engine_ = std::make_shared<EngineDownload>();
    DownloadId id_ = 0;
    bool ended_ = false;
    bool created_ = false;
    std::optional<std::uint64_t> announced_;
    std::uint64_t received_ = 0;
    std::vector<std::string> signals_;
    std::optional<std::optional<std::string>> reported_end_;
};

// WebView2: one DownloadStarting event carries the operation and the engine's own result path
// (its default folder and the suggested name); the host decides inside that event, setting Cancel
// or a ResultFilePath of its own (Handled hides the engine's download bubble). After it the host
// hears only StateChanged: Completed, or Interrupted. The engine writes a temporary file in the
// result path's folder and renames it over the result path at the end, replacing what is there;
// when interrupted it deletes it. A host that sets no path gets the file at the engine's default.
// Both engines' working files are the destination's name with a suffix (".wkdownload",
// ".crdownload"), so a name near the file system's limit fails there.
class WebView2Download {
public:
    // `engine_default`: the engine's own result path, as the backend reads it (UTF-8).
    WebView2Download(FakeWindow& window, std::string url, std::string engine_default);
    ~WebView2Download();
    WebView2Download(const WebView2Download&) = delete;
    WebView2Download& operator=(const WebView2Download&) = delete;

    bool starting();                         // the whole DownloadStarting event; false: cancelled
    void receive(std::string_view bytes);
    void complete();
    void interrupt(const std::string& reason);
    void announce(std::uint64_t bytes) { announced_ = bytes; }  // TotalBytesToReceive

    std::filesystem::path temporary() const;
    const std::filesystem::path& result_path() const { return result_path_; }
    const std::optional<std::optional<std::string>>& reported_end() const { return reported_end_; }
    const EngineDownload& engine() const { return *engine_; }
    DownloadId id() const { return id_; }

private:
    FakeWindow& window_;
    std::string url_;
    std::string engine_default_;
    std::filesystem::path result_path_;
    std::shared_ptr<EngineDownload> engine_ = std::make_shared<EngineDownload>();
    DownloadId id_ = 0;
    bool ended_ = false;
    bool started_writing_ = false;
    std::optional<std::uint64_t> announced_;
    std::uint64_t received_ = 0;
    std::optional<std::optional<std::string>> reported_end_;
};

}  // namespace dravlen::fw::fake
