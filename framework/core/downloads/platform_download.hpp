#pragma once
// What a backend tells the core about one download of its web engine, and the little the core may
// ask of the engine in return. Everything else (which download is kept, its name, its file, what
// the user is told) is the core's DownloadTracker.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace dravlen::fw {

// Names one download between a backend's reports; 0 names none.
using DownloadId = std::uint64_t;

// What the engine says of a download when it starts. Engines do not say whether the user asked
// for it: the core knows from the navigation that turned into it, by its address.
struct DownloadReport {
    std::string url;           // the address being downloaded
    std::string top_page_url;  // the window's top page at that moment
};

// How a download ended, as the engine tells it. An engine may call a transfer the server broke
// off complete (WebKitGTK does), so it also says how much it got of what was announced.
struct DownloadEnd {
    std::optional<std::string> failure;             // absent: the engine calls it complete
    std::optional<std::uint64_t> announced_bytes;   // the length the server announced, if it did
    std::uint64_t received_bytes = 0;
};

// One download as its engine holds it. Called on the event-loop thread only.
class PlatformDownload {
public:
    virtual ~PlatformDownload() = default;
    // The file the engine is to write: a name the core has just created, empty, so the engine
    // must be allowed to replace it. Asked at most once, while the engine waits for a name.
    virtual void set_destination(const std::filesystem::path& path) = 0;
    // Stops the download. The engine writes nothing more, and the backend reports nothing more
    // of it, so the core is never called back from here.
    virtual void cancel() = 0;
};

}  // namespace dravlen::fw
