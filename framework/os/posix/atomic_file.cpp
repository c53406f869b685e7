#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "framework/core/base/atomic_file.hpp"

namespace dravlen::fw {
namespace {

Error os_error() { return Error{std::strerror(errno)}; }

// A settings file that is a symbolic link (dotfile managers keep them in a repository) is
// replaced at its final target, so the link stays and the target gets the content; renaming over
// the link itself would leave the target with the old content. A link loop ends as the
// operating system's ELOOP text.
Result<std::filesystem::path> final_target(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::error_code ec;
        auto target = std::filesystem::read_symlink(path, ec);
        if (ec) return Error{ec.message()};
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    errno = ELOOP;
    return os_error();
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& link_or_file, std::string_view bytes) {
    auto target = final_target(link_or_file);
    if (!target) return Error{target.error()};
    const std::filesystem::path& path = *target;
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string tmp = (path.parent_path() / name).string();
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return os_error();
    auto fail = [&]() -> Result<void> {
        Error e = os_error();
        ::close(fd);
        ::unlink(tmp.c_str());
        return e;
    };
    // mkstemp creates 0600; settings are not secret but follow the user's usual file mode.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail();
    if (::close(fd) != 0) {
        Error e = os_error();
        ::unlink(tmp.c_str());
        return e;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        Error e = os_error();
        ::unlink(tmp.c_str());
        return e;
    }
    // The rename lives in the folder's entries: without syncing the folder a power cut can still
    // bring back the old file (or none) after the call reported success.
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return os_error();
    if (::fsync(dir_fd) != 0) {
        Error e = os_error();
        ::close(dir_fd);
        return e;
    }
    ::close(dir_fd);
    return success();
}

Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever (and a
    // device may block too); only a regular file is read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return os_error();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Error{"not a regular file"};
    }
    std::string out;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            Error e = os_error();
            ::close(fd);
            return e;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > max_bytes) {
            ::close(fd);
            return Error{"file too large"};
        }
    }
    ::close(fd);
    return out;
}

}  // namespace dravlen::fw
