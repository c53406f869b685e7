/*
 * Plays the engine's part of a download and reports each step to the window's sink, writing real
 * files as it goes. The sink answers through the shared EngineDownload, whose destination and
 * cancelled flag are read once the callback returns. One model expects start, decide_destination,
 * receive and finish, the other starting, receive and complete. Data gathers in a working file
 * that is renamed only at the end. After an end or a cancel, further data and endings are ignored,
 * and a cancel itself sends the sink no end report.
 */
#include "framework/backends/fake/fake_download.hpp"

#include <exception>
#include <fstream>
#include <system_error>

namespace dravlen::fw::fake {
namespace {

// Even without bytes this creates the file, and empties it unless appending. Closing before the
// check lets an error in the final flush count as a failure too.
bool write(const std::filesystem::path& path, std::string_view bytes, bool append) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// The error_code overload keeps a missing or locked file from throwing; the outcome is dropped.
void remove_file(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

// Copies the UTF-8 bytes one by one, avoiding path::string(), which on Windows converts to the
// narrow code page.
std::string text_of(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

// A name counts only while the model is inside its naming callback; a later one just leaves a
// mark. A second call in time replaces the first and raises the count to 2.
void EngineDownload::set_destination(const std::filesystem::path& path) {
    if (!waiting_for_name || cancelled) {
        destination_too_late = true;
        return;
    }
    destination = path;
    ++destinations_set;
}

void EngineDownload::cancel() {
    if (cancelled) return;
    // Set before the callback runs, so a repeated cancel returns early and the engine's clean-up
    // happens once.
    cancelled = true;
    if (on_cancel) on_cancel();
}

// ---- WebKitGTK -----------------------------------------------------------------------------

WebKitDownload::WebKitDownload(FakeWindow& window, std::string url) : window_(window), url_(std::move(url)) {
    engine_->on_cancel = [this] {
        if (created_) remove_file(intermediate());
        emit("failed");
        emit("finished");
        ended_ = true;
    };
}

// The engine outlives its handler in a real program; here the model may go first.
WebKitDownload::~WebKitDownload() { engine_->on_cancel = nullptr; }

// Appends to the file name without a separator: "a.pdf" becomes "a.pdf.wkdownload". Empty until a
// destination is set.
std::filesystem::path WebKitDownload::intermediate() const {
    if (!engine_->destination) return {};
    std::filesystem::path path = *engine_->destination;
    path += ".wkdownload";
    return path;
}

bool WebKitDownload::start() {
    emit("download-started");
    id_ = window_.sink.on_download_started(DownloadReport{url_, window_.current_url}, engine_);
    // The backend cancels whatever the core did not take.
    if (id_ == 0) engine_->cancel();
    return !engine_->cancelled;
}

bool WebKitDownload::decide_destination(std::string_view suggested) {
    if (ended_ || engine_->cancelled) return false;
    emit("decide-destination");
    engine_->waiting_for_name = true;
    window_.sink.on_download_named(id_, suggested);
    engine_->waiting_for_name = false;
    // A cancel during the callback has already emitted "failed" and "finished"; going on would end
    // the download a second time.
    if (engine_->cancelled) return false;
    if (!engine_->destination) {
        emit("failed");
        emit("finished");
        end("the download has no destination");
        return false;
    }
    return true;
}

void WebKitDownload::receive(std::string_view bytes) {
    if (ended_ || engine_->cancelled || !engine_->destination) return;
    if (!created_) {
        // The empty write truncates any leftover file, so the appends below start from nothing.
        if (!write(intermediate(), "", false)) return fail("Error opening file " + text_of(intermediate()));
        created_ = true;
        emit("created-destination");
    }
    if (!write(intermediate(), bytes, true)) return fail("Error writing to file " + text_of(intermediate()));
    received_ += bytes.size();
}

void WebKitDownload::finish() {
    if (ended_ || engine_->cancelled || !engine_->destination) return;
    // An empty response still needs a file to rename, and this creates it. It can fail and end the
    // download, hence the check after it.
    receive("");
    if (ended_) return;
    std::error_code ec;
    std::filesystem::rename(intermediate(), *engine_->destination, ec);
    if (ec) return fail(ec.message());
    emit("finished");
    end(std::nullopt);
}

void WebKitDownload::fail(const std::string& message) {
    if (ended_ || engine_->cancelled) return;
    if (created_) remove_file(intermediate());
    emit("failed");
    emit("finished");
    end(message);
}

void WebKitDownload::end(const std::optional<std::string>& failure) {
    ended_ = true;
    reported_end_ = failure;
    // Both byte counts go along because a response cut short also ends without a failure: 10 bytes
    // announced and 4 received give no failure, 10 and 4.
    window_.sink.on_download_ended(id_, DownloadEnd{failure, announced_, received_});
}

// ---- WebView2 ------------------------------------------------------------------------------

WebView2Download::WebView2Download(FakeWindow& window, std::string url, std::string engine_default)
    : window_(window), url_(std::move(url)), engine_default_(std::move(engine_default)) {
    try {
        result_path_ = std::filesystem::path(std::u8string(engine_default_.begin(), engine_default_.end()));
    } catch (const std::exception&) {
        // A name the system cannot hold: the engine could not write there either.
        result_path_ = std::filesystem::path("unwritable-engine-default");
    }
    engine_->on_cancel = [this] {
        if (started_writing_) remove_file(temporary());
        ended_ = true;
    };
}

WebView2Download::~WebView2Download() { engine_->on_cancel = nullptr; }

std::filesystem::path WebView2Download::temporary() const {
    std::filesystem::path path = result_path_;
    path += ".crdownload";
    return path;
}

bool WebView2Download::starting() {
    // The naming window spans both callbacks, so a destination set as early as on_download_started
    // is accepted here, unlike in the WebKit model.
    engine_->waiting_for_name = true;
    id_ = window_.sink.on_download_started(DownloadReport{url_, window_.current_url}, engine_);
    if (id_ != 0 && !engine_->cancelled) window_.sink.on_download_named(id_, engine_default_);
    engine_->waiting_for_name = false;
    if (id_ == 0) engine_->cancel();
    if (engine_->cancelled) return false;
    // Without a destination from the sink, result_path_ keeps the engine's default from the
    // constructor.
    if (engine_->destination) result_path_ = *engine_->destination;
    return true;
}

void WebView2Download::receive(std::string_view bytes) {
    if (ended_ || engine_->cancelled) return;
    // The flag is still false for the first chunk, which truncates; later chunks append.
    if (!write(temporary(), bytes, started_writing_)) return interrupt("file failed");
    started_writing_ = true;
    received_ += bytes.size();
}

void WebView2Download::complete() {
    if (ended_ || engine_->cancelled) return;
    receive("");
    if (ended_) return;
    std::error_code ec;
    std::filesystem::rename(temporary(), result_path_, ec);
    if (ec) return interrupt(ec.message());
    ended_ = true;
    // The outer optional must hold an empty inner one to mean "ended without failure"; assigning
    // nullopt would read as "nothing reported".
    reported_end_ = std::optional<std::string>();
    window_.sink.on_download_ended(id_, DownloadEnd{std::nullopt, announced_, received_});
}

void WebView2Download::interrupt(const std::string& reason) {
    if (ended_ || engine_->cancelled) return;
    if (started_writing_) remove_file(temporary());
    ended_ = true;
    reported_end_ = reason;
    window_.sink.on_download_ended(id_, DownloadEnd{reason, announced_, received_});
}

}  // namespace dravlen::fw::fake
