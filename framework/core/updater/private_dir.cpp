#include "framework/core/updater/private_dir.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace dravlen::fw::updater {
namespace {

std::filesystem::path default_root() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

}  // namespace

Result<PrivateDir> PrivateDir::create(const std::string& root, const std::string& prefix) {
    const std::filesystem::path base = root.empty() ? default_root() : std::filesystem::path(root);
    std::string templ = (base / (prefix + "XXXXXX")).string();
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    // mkdtemp picks an unused random name and creates the folder with mode 0700 in one step.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return make_error("cannot create a private folder in " + base.string() + ": " + std::strerror(errno));
    }
    return PrivateDir(std::filesystem::path(buffer.data()));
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
