/*
 * Runs a local Python HTTPS and HTTP server as a child process for the updater tests. The
 * constructor writes an empty route table, starts the script and blocks until the first output
 * line brings both ports. From then on the two sides share files in the root folder: routes go in
 * through routes.json, and requests are read back from requests.log. An open pipe to the server's
 * input keeps it alive until the destructor closes it.
 */
#include "tests/unit/updater/support/update_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "tests/unit/updater/support/test_support.hpp"

extern char** environ;

namespace dravlen::test {
namespace {

const std::filesystem::path kSupportDir = DRAVLEN_SOURCE_DIR "/tests/unit/updater/support";

// Reads the server's first output line, giving up after `timeout_ms`.
std::string read_line(int fd, int timeout_ms) {
    // Reads a byte at a time so that nothing past the newline is consumed. The timeout starts anew
    // for each byte, so it bounds a silence, not the whole line.
    std::string line;
    char c = 0;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) throw std::runtime_error("the update server did not start in time");
        if (::read(fd, &c, 1) != 1) throw std::runtime_error("the update server ended before it was ready");
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace

UpdateServer::UpdateServer(const std::filesystem::path& root, const std::filesystem::path& pki) : root_(root) {
    // Done before the start, so that the server finds a route table from its first request on.
    set_routes(nlohmann::json::object());
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own input, that input would not close when the parent lets go. The copies
    // made by dup2 below do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string script = (kSupportDir / "update_server.py").string();
    const std::string err = (root / "server.err").string();
    std::vector<std::string> argv = {DRAVLEN_PYTHON3, script, "--root", root.string(),
                                     "--cert", (pki / "server.pem").string(), "--key", (pki / "server.key").string(),
                                     "--lifetime", "600"};
    std::vector<char*> args;
    // Points into argv's strings, so argv must stay unchanged until the spawn call.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    const int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_fd_ = in[1];
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " DRAVLEN_PYTHON3);
    }
    try {
        std::istringstream ports(read_line(out[0], 20000));
        // The line holds two numbers, the HTTPS port first.
        ports >> https_port_ >> http_port_;
    } catch (...) {
        ::close(out[0]);
        throw;
    }
    ::close(out[0]);
    if (https_port_ <= 0 || http_port_ <= 0) throw std::runtime_error("the update server reported no ports");
}

UpdateServer::~UpdateServer() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);  // the server ends when its input closes
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        // Waiting collects the child's exit status, so no zombie is left and the process is gone
        // before the test removes its folder.
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::string UpdateServer::https_url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(https_port_) + std::string(path);
}

std::string UpdateServer::http_url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(http_port_) + std::string(path);
}

void UpdateServer::set_routes(const nlohmann::json& routes) const {
    // Written aside and renamed, so that a request never reads half a file.
    write_text(root_ / "routes.json.tmp", routes.dump());
    // Both names are in the same folder, so the rename replaces the old table in one step.
    std::filesystem::rename(root_ / "routes.json.tmp", root_ / "routes.json");
}

std::vector<std::string> UpdateServer::requests() const {
    std::vector<std::string> lines;
    // Before the first request there may be no log; read_text then gives empty text and the list
    // is empty.
    std::istringstream in(read_text(root_ / "requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void UpdateServer::clear_requests() const { write_text(root_ / "requests.log", ""); }

void make_test_pki(const std::filesystem::path& dir) {
    // The folder must exist beforehand, as the log is opened in it; a script that could not be run
    // gives -1 and is reported in the same way.
    if (run({"sh", (kSupportDir / "make_test_pki.sh").string(), dir.string()}, dir / "pki.log") != 0) {
        throw std::runtime_error("make_test_pki.sh failed, see " + (dir / "pki.log").string());
    }
}

}  // namespace dravlen::test
