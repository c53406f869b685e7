#include "framework/core/events/event_hub.hpp"

namespace dravlen::fw {

EventHub::ListenerId EventHub::listen(std::string event, Listener listener) {
    std::lock_guard lock(mutex_);
    ListenerId id = next_++;
    listeners_.emplace(id, Entry{std::move(event), std::move(listener)});
    return id;
}

void EventHub::unlisten(ListenerId id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

void EventHub::emit(std::string_view event, const nlohmann::ordered_json& payload) const {
    // Copy the matching listeners first: a listener may listen or unlisten while it runs.
    std::vector<Listener> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, entry] : listeners_) {
            if (entry.event == event) targets.push_back(entry.listener);
        }
    }
    for (const auto& listener : targets) listener(payload);
}

bool valid_event_name(std::string_view name) {
    if (name.empty() || name.size() > 256) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
                  c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace dravlen::fw
