#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/core/base/new_file.hpp"

namespace dravlen::fw {
namespace {

Error os_error() { return Error{std::strerror(errno)}; }

}  // namespace

Result<NewFile> NewFile::create(const std::filesystem::path& path) {
    // O_EXCL and O_NOFOLLOW refuse anything planted in its place.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return os_error();
    return NewFile(fd);
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != kClosed) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = kClosed;
    }
    return *this;
}

NewFile::~NewFile() {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Result<void> NewFile::write(std::span<const std::uint8_t> bytes) {
    if (handle_ == kClosed) return make_error("the file is closed");
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_error();
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return success();
}

Result<void> NewFile::close() {
    if (handle_ == kClosed) return success();
    const int fd = static_cast<int>(handle_);
    handle_ = kClosed;
    if (::close(fd) != 0) return os_error();
    return success();
}

Result<std::vector<std::uint8_t>> read_exactly(const std::filesystem::path& path, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return os_error();
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    std::size_t done = 0;
    bool changed = false;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            changed = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    std::uint8_t extra = 0;
    if (!changed && ::read(fd, &extra, 1) != 0) changed = true;
    ::close(fd);
    if (changed) return make_error("changed on disk");
    return data;
}

}  // namespace dravlen::fw
