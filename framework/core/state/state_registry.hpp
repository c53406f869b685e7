#pragma once
// Shared records by type: the shell hands its state over once at startup and every command and
// handler looks it up here, so nothing needs a global.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace dravlen::fw {

class StateRegistry {
public:
    // Returns false (and keeps the first) when a record of this type is already managed.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return records_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
    }

    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard lock(mutex_);
        auto it = records_.find(std::type_index(typeid(T)));
        if (it == records_.end()) return nullptr;
        return std::static_pointer_cast<T>(it->second);
    }

private:
    mutable std::mutex mutex_;
    // Hashed, not ordered: where the C++ runtime does not merge type names (MinGW's libstdc++),
    // type_info::before is no strict order once records of file-local types are among them, and an
    // ordered map then loses records it holds. Equality and the hash agree everywhere.
    std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace dravlen::fw
