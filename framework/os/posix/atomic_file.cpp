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

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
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
    return success();
}

Result<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return os_error();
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
