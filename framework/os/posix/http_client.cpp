#include "framework/core/updater/http_client.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "framework/core/net/proxy_route.hpp"
#include "framework/core/net/system_proxy.hpp"
#include "framework/core/url/url.hpp"
#include "framework/os/posix/fetch_client.hpp"

#ifndef DRAVLEN_FETCH_HELPER_NAME
#error "the build names the fetch helper"
#endif

extern char** environ;

namespace dravlen::fw::updater {
namespace fetch {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A close-on-exec pipe whose ends sit above the descriptors the helper is given (0 to kReportFd),
// so that placing one end never overwrites the other.
Result<std::array<Fd, 2>> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return make_error("cannot make a pipe for the fetch helper: " + errno_text(errno));
    std::array<Fd, 2> ends{Fd(fds[0]), Fd(fds[1])};
    for (auto& end : ends) {
        if (end.get() > kReportFd) continue;
        const int moved = ::fcntl(end.get(), F_DUPFD_CLOEXEC, kReportFd + 1);
        if (moved < 0) return make_error("cannot make a pipe for the fetch helper: " + errno_text(errno));
        end.reset(moved);
    }
    return ends;
}

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Owns the running helper: whatever way the client leaves, the helper is gone and reaped.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (pid_ > 0) kill_and_reap();
    }

    void kill_and_reap() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
        pid_ = -1;
    }

    // The helper has closed both channels and is about to end; one that lingers is ended here.
    // Empty when the exit could not be observed (someone else reaped the child).
    std::optional<int> wait_for_exit() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                pid_ = -1;
                return status;
            }
            if (got < 0 && errno == ECHILD) {
                pid_ = -1;  // not ours to signal any more: the number may already be reused
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill_and_reap();
        return std::nullopt;
    }

private:
    pid_t pid_;
};

struct SpawnPlan {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool ok = true;

    // `input_fd` below 0: the helper reads the null device.
    SpawnPlan(int input_fd, int body_fd, int report_fd) {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attr);
        auto check = [this](int rc) { ok = ok && rc == 0; };
        // Exactly the input, the two channels and the null device: none of our sockets, files or the display
        // connection reach the helper, even where a library forgot close-on-exec.
        check(input_fd >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO)
                            : ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
        check(::posix_spawn_file_actions_adddup2(&actions, body_fd, STDOUT_FILENO));
        check(::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0));
        check(::posix_spawn_file_actions_adddup2(&actions, report_fd, kReportFd));
        check(::posix_spawn_file_actions_addclosefrom_np(&actions, kReportFd + 1));
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        check(::posix_spawnattr_setsigmask(&attr, &none));
        check(::posix_spawnattr_setsigdefault(&attr, &all));
        check(::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    }
    ~SpawnPlan() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

Result<std::string> helper_beside_program() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error("cannot find the running program: " + ec.message());
    // A program replaced on disk reads "<path> (deleted)": its folder is still the right one.
    return (self.parent_path() / DRAVLEN_FETCH_HELPER_NAME).string();
}

Result<http::Response> run_helper(const std::string& helper, const Request& request, const http::BodySink& sink,
                                  std::chrono::milliseconds silence) {
    auto body_pipe = make_pipe();
    if (!body_pipe.ok()) return make_error(body_pipe.error());
    auto report_pipe = make_pipe();
    if (!report_pipe.ok()) return make_error(report_pipe.error());
    Fd body = std::move((*body_pipe)[0]);
    Fd report = std::move((*report_pipe)[0]);

    // The input is written whole before the helper starts: it fits in the pipe, so the write
    // cannot block, and no helper that ends early can make it fail.
    const std::string input = helper_input(request);
    Fd input_end;
    if (!input.empty()) {
        auto input_pipe = make_pipe();
        if (!input_pipe.ok()) return make_error(input_pipe.error());
        if (input.size() > fetch::kMaxInputBytes || !write_all((*input_pipe)[1].get(), input)) {
            return make_error("cannot hand the fetch helper its input");
        }
        input_end = std::move((*input_pipe)[0]);
    }

    std::vector<std::string> args = helper_arguments(request);
    args.insert(args.begin(), helper);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    {
        SpawnPlan plan(input_end.get(), (*body_pipe)[1].get(), (*report_pipe)[1].get());
        if (!plan.ok) return make_error("cannot prepare the fetch helper's start");
        const int rc = ::posix_spawn(&pid, helper.c_str(), &plan.actions, &plan.attr, argv.data(), environ);
        if (rc != 0) return make_error("cannot start the fetch helper " + helper + ": " + errno_text(rc));
    }
    Child child(pid);
    (*body_pipe)[1].reset();  // our copies: the helper's ends alone keep the channels open
    (*report_pipe)[1].reset();
    input_end.reset();

    std::vector<std::uint8_t> buffer(64 * 1024);
    std::string report_text;
    std::uint64_t received = 0;
    while (body.get() >= 0 || report.get() >= 0) {
        std::array<pollfd, 2> fds{pollfd{body.get(), POLLIN, 0}, pollfd{report.get(), POLLIN, 0}};
        const int ready = ::poll(fds.data(), fds.size(),
                                 static_cast<int>(std::min<std::chrono::milliseconds::rep>(silence.count(), INT_MAX)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return make_error("cannot wait for the fetch helper: " + errno_text(errno));
        }
        if (ready == 0) {
            return make_error("the fetch helper gave no sign of life for " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(silence).count()) + " s");
        }
        if (fds[0].revents != 0) {
            const ssize_t n = ::read(body.get(), buffer.data(), buffer.size());
            if (n < 0 && errno != EINTR && errno != EAGAIN) return make_error("cannot read from the fetch helper");
            if (n == 0) body.reset();
            if (n > 0) {
                const auto size = static_cast<std::uint64_t>(n);
                // The helper enforces the limit too; this side does not rely on it.
                if (size > request.max_body_bytes - received) {
                    return make_error("the response is larger than " + std::to_string(request.max_body_bytes) +
                                      " bytes");
                }
                received += size;
                if (!sink(std::span<const std::uint8_t>(buffer.data(), size))) {
                    return make_error("the response body could not be taken");
                }
            }
        }
        if (fds[1].revents != 0) {
            char piece[512];
            const ssize_t n = ::read(report.get(), piece, sizeof piece);
            if (n < 0 && errno != EINTR && errno != EAGAIN) return make_error("cannot read from the fetch helper");
            if (n == 0) report.reset();
            if (n > 0) {
                report_text.append(piece, static_cast<std::size_t>(n));
                if (report_text.size() > kMaxReportBytes)
                    return make_error("the fetch helper's report is not readable");
            }
        }
    }

    const auto exit = child.wait_for_exit();
    if (!exit) return make_error("the fetch helper's exit could not be confirmed");
    const int status = *exit;
    if (WIFSIGNALED(status)) {
        return make_error("the fetch helper was ended by signal " + std::to_string(WTERMSIG(status)));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return make_error("the fetch helper failed with exit status " + std::to_string(WEXITSTATUS(status)));
    }
    return read_report(report_text, received);
}

}  // namespace fetch

namespace http {
namespace {

// The proxy the system names for `url`, with its credentials, as the helper takes them. libcurl
// tries one proxy only, so the first usable one is it. Unknown when the system cannot say: the helper then keeps its own
// reading of the environment.
void follow_system_proxy(const std::string& url, Options& options) {
    auto parsed = fw::url::parse(url);
    if (!parsed || !parsed->host) return;
    auto proxies = net::system_proxies_for(url);
    if (!proxies) return;
    const uint16_t port = parsed->port ? *parsed->port : fw::url::default_port(parsed->scheme).value_or(443);
    const auto hops = net::hops_for(*proxies, *parsed->host, port);
    options.proxy = hops.front().proxy.empty() ? "direct://" : hops.front().proxy;
    options.proxy_credentials = hops.front().credentials;
}

}  // namespace

Result<Response> get(const std::string& url, std::string_view accept, const Options& options,
                     std::uint64_t max_body_bytes, const BodySink& sink) {
    auto helper = fetch::helper_beside_program();
    if (!helper.ok()) return make_error(helper.error());
    fetch::Request request{url, std::string(accept), options, max_body_bytes};
    if (request.options.proxy.empty()) follow_system_proxy(url, request.options);
    return fetch::run_helper(*helper, request, sink, fetch::silence_limit(options));
}

}  // namespace http
}  // namespace dravlen::fw::updater
