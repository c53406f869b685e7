#pragma once
// Fan-out of named events to in-process listeners. Pages get the same events through the app,
// which also queues every emission for the frames' waits (page_event_queue.hpp).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravlen::fw {

class EventHub {
public:
    using Listener = std::function<void(const nlohmann::ordered_json& payload)>;
    using ListenerId = uint64_t;

    ListenerId listen(std::string event, Listener listener);
    void unlisten(ListenerId id);
    void emit(std::string_view event, const nlohmann::ordered_json& payload) const;

private:
    struct Entry {
        std::string event;
        Listener listener;
    };
    mutable std::mutex mutex_;
    std::map<ListenerId, Entry> listeners_;
    ListenerId next_ = 1;
};

// Event names pages may use: letters, digits, '-', '/', ':', '_'. Anything else is refused early so
// that a name can never smuggle text into the script that delivers events.
bool valid_event_name(std::string_view name);

}  // namespace dravlen::fw
