/*
 * Reads a whole file up to a size limit, and replaces a file's content through a temporary file
 * beside it. The writer's order is fixed: create, write, flush, close, rename. The target stays
 * untouched until the rename, and a step failing after creation goes through one handler that
 * removes the temporary.
 */
#include "framework/core/window_state/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace dravlen::fw {
namespace {

std::string errno_text(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

std::optional<std::string> read_small_file(const std::filesystem::path& path, size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string content;
    char buffer[4096];
    while (in) {
        in.read(buffer, sizeof buffer);
        content.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each chunk, so an oversized file is dropped at most 4096 bytes past the
        // limit; exactly max_bytes still passes.
        if (content.size() > max_bytes) return std::nullopt;
    }
    if (in.bad()) return std::nullopt;
    return content;
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view content) {
    std::error_code ec;
    std::filesystem::path dir = path.parent_path();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);

    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return Error{errno_text("cannot create a temporary file for", path)};
    const std::filesystem::path temp = pattern;

    auto fail = [&](const char* what) -> Result<void> {
        // The text is built first because close and remove may change errno.
        Error e{errno_text(what, path)};
        if (fd >= 0) ::close(fd);
        std::filesystem::remove(temp, ec);
        return e;
    };

    // mkostemp creates 0600; the records are the user's own business, keep it that way.
    size_t written = 0;
    while (written < content.size()) {
        ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        written += static_cast<size_t>(n);
    }
    // Flushed before the rename, or a crash could leave the new name on data that never reached
    // the disk.
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        // Keeps the handler from closing the same number twice, which another thread may have
        // reused by then.
        fd = -1;
        return fail("cannot close");
    }
    fd = -1;
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace");
    return success();
}

}  // namespace dravlen::fw
