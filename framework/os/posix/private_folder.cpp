#include "framework/core/base/private_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace dravlen::fw {
namespace {

std::filesystem::path default_root() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] == '/') return tmpdir;
    return "/tmp";
}

std::string sys_error(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

Result<void> ensure_private_dir(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error{sys_error("cannot create", dir)};
    // Checked through the opened folder itself, so nothing can be swapped in between the check
    // and the mode change.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int open_error = errno;
        struct stat link {};
        // Linux answers ENOTDIR for a symbolic link opened this way; say which it is.
        if (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return Error{dir.string() + " is a symbolic link, not a folder of its own"};
        }
        if (open_error == ENOTDIR) return Error{dir.string() + " is not a folder"};
        errno = open_error;
        return Error{sys_error("cannot open", dir)};
    }
    struct stat st {};
    Result<void> result = success();
    if (::fstat(fd, &st) != 0) {
        result = Error{sys_error("cannot inspect", dir)};
    } else if (st.st_uid != ::geteuid()) {
        result = Error{dir.string() + " belongs to another user"};
    } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        result = Error{sys_error("cannot restrict", dir)};
    }
    ::close(fd);
    return result;
}

Result<std::filesystem::path> create_private_folder(const std::filesystem::path& root, std::string_view prefix) {
    const std::filesystem::path base = root.empty() ? default_root() : root;
    std::string templ = (base / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    // mkdtemp picks an unused random name and creates the folder with mode 0700 in one step.
    if (::mkdtemp(buffer.data()) == nullptr) {
        return make_error("cannot create a private folder in " + base.string() + ": " + std::strerror(errno));
    }
    return std::filesystem::path(buffer.data());
}

}  // namespace dravlen::fw
