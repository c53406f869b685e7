#pragma once
// A folder only this user can enter, under a name nobody can predict, removed with its contents
// when dropped unless it is kept (a started installer still needs its file).

#include <filesystem>
#include <string>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::updater {

class PrivateDir {
public:
    // Makes "<root>/<prefix><random>" for this user only; an empty root means the user's temporary
    // folder ($TMPDIR, else /tmp, on Linux).
    static Result<PrivateDir> create(const std::string& root, const std::string& prefix);

    PrivateDir(PrivateDir&& other) noexcept;
    PrivateDir& operator=(PrivateDir&& other) noexcept;
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;
    ~PrivateDir();

    const std::filesystem::path& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    explicit PrivateDir(std::filesystem::path path) : path_(std::move(path)) {}
    void remove();

    std::filesystem::path path_;
};

// The installer after its signature has been verified, in its private folder.
struct VerifiedInstaller {
    PrivateDir dir;
    std::filesystem::path file;
};

}  // namespace dravlen::fw::updater
