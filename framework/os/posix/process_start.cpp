#include "framework/core/updater/launcher.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace dravlen::fw::updater {
namespace {

// Between fork and exec only async-signal-safe calls are allowed (other threads may hold locks),
// so everything the child needs is prepared before the fork.
struct ChildPlan {
    char* const* argv;
    const char* working_dir;
    int null_fd;
    int report_fd;  // close-on-exec: a successful exec closes it, a failure writes errno into it
    int max_fd;
};

[[noreturn]] void report_and_exit(int report_fd, int error) {
    const ssize_t ignored = ::write(report_fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Keeps a descriptor clear of 0..2, which are about to be replaced.
int above_stdio(int fd) { return fd > 2 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

[[noreturn]] void exec_installer(const ChildPlan& plan) {
    const int report_fd = above_stdio(plan.report_fd);
    const int null_fd = above_stdio(plan.null_fd);
    if (report_fd < 0 || null_fd < 0) ::_exit(127);

    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);  // fails harmlessly for KILL/STOP

    for (int fd = 0; fd <= 2; ++fd) {
        if (::dup2(null_fd, fd) < 0) report_and_exit(report_fd, errno);
    }
    // Nothing of ours (sockets, the display connection, files) may reach the installer.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= plan.max_fd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (::chdir(plan.working_dir) != 0) report_and_exit(report_fd, errno);
    ::execve(plan.argv[0], plan.argv, environ);
    report_and_exit(report_fd, errno);
}

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

Result<void> start_detached(const std::vector<std::string>& argv, const std::filesystem::path& working_dir) {
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        return make_error("the installer's program must be an absolute path");
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const std::string dir = working_dir.string();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return make_error("cannot start the installer: " + errno_text(errno));
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0) {
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return make_error("cannot start the installer: " + errno_text(error));
    }
    long open_max = ::sysconf(_SC_OPEN_MAX);
    if (open_max <= 0 || open_max > 65536) open_max = 65536;
    const ChildPlan plan{args.data(), dir.c_str(), null_fd, report[1], static_cast<int>(open_max) - 1};

    const pid_t middle = ::fork();
    if (middle == 0) {
        // The middle process gives the installer a session of its own and leaves at once, so the
        // installer is re-parented to init and is never a child of ours.
        if (::setsid() < 0) report_and_exit(plan.report_fd, errno);
        const pid_t installer = ::fork();
        if (installer < 0) report_and_exit(plan.report_fd, errno);
        if (installer == 0) exec_installer(plan);
        ::_exit(0);
    }
    const int fork_error = errno;
    ::close(report[1]);
    ::close(null_fd);
    if (middle < 0) {
        ::close(report[0]);
        return make_error("cannot start the installer: " + errno_text(fork_error));
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }

    // End of file without a report means the exec went through.
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == 0) return success();
    if (got == static_cast<ssize_t>(sizeof child_error)) {
        return make_error("cannot start the installer: " + errno_text(child_error));
    }
    return make_error("cannot start the installer: no answer from the starting process");
}

}  // namespace dravlen::fw::updater
