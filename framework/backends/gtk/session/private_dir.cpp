#include "framework/backends/gtk/session/private_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dravlen::fw::gtk {
namespace {

std::string sys_error(const std::string& what, const std::filesystem::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// A base folder such as $XDG_RUNTIME_DIR: ours, a directory, nobody else may write into it.
bool usable_base(const char* path) {
    if (path == nullptr || path[0] != '/') return false;
    struct stat st {};
    if (::lstat(path, &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

Result<std::filesystem::path> instance_dir(const std::string& app_id) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (usable_base(runtime)) {
        std::filesystem::path dir = std::filesystem::path(runtime) / app_id;
        if (ensure_private_dir(dir)) return dir;
    }

    std::filesystem::path tmp = std::filesystem::path("/tmp") / (app_id + "-" + std::to_string(::geteuid()));
    if (ensure_private_dir(tmp)) return tmp;

    // The shared name in /tmp is taken by someone else: fall back to a folder under our home.
    std::filesystem::path cache = g_get_user_cache_dir();
    if (g_mkdir_with_parents(cache.c_str(), 0700) != 0) return Error{sys_error("cannot create", cache)};
    std::filesystem::path dir = cache / app_id;
    if (auto ok = ensure_private_dir(dir); !ok) return Error{ok.error()};
    return dir;
}

}  // namespace dravlen::fw::gtk
