#include "framework/core/updater/private_dir.hpp"

#include <system_error>

#include "framework/core/base/private_folder.hpp"

namespace dravlen::fw::updater {

Result<PrivateDir> PrivateDir::create(const std::string& root, const std::string& prefix) {
    auto folder = create_private_folder(root, prefix);
    if (!folder) return Error{folder.error()};
    return PrivateDir(std::move(*folder));
}

PrivateDir::PrivateDir(PrivateDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

PrivateDir& PrivateDir::operator=(PrivateDir&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

PrivateDir::~PrivateDir() { remove(); }

void PrivateDir::remove() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace dravlen::fw::updater
