// The reachability probe against loopback sockets made here: what it answers, in which words, and
// how long it takes. Time limits are generous upper bounds, so a busy machine does not fail them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/net/tcp_probe.hpp"

namespace {

using namespace std::chrono_literals;
using dravlen::fw::net::probe_tcp;
using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A TCP socket bound to a free loopback port; listening with `backlog` unless it is negative.
Fd bound_socket(int backlog, uint16_t& port) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd.get() < 0 || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fd();
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (backlog >= 0 && ::listen(fd.get(), backlog) != 0) return Fd();
    return fd;
}

// Connects without waiting for long; answers whether the connection stood within `limit`.
bool connect_within(uint16_t port, std::chrono::milliseconds limit, std::vector<Fd>& keep) {
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    bool stood = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (!stood && errno == EINPROGRESS) {
        pollfd p{fd.get(), POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        stood = ::poll(&p, 1, static_cast<int>(limit.count())) == 1 &&
                ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    keep.push_back(std::move(fd));  // a pending connection keeps its place in the queue too
    return stood;
}

struct Outcome {
    bool ok;
    std::string error;
    std::chrono::milliseconds took;
};

Outcome probe(const std::string& host, uint16_t port, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    auto result = probe_tcp(host, port, limit);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    return {result.ok(), result.ok() ? "" : result.error(), took};
}

TEST(TcpProbe, AnswersByWhatTheAddressDoes) {
    uint16_t listening_port = 0, closed_port = 0, full_port = 0;
    Fd listening = bound_socket(16, listening_port);
    // Bound but not listening: the kernel answers a connection with a reset, never anyone else.
    Fd closed = bound_socket(-1, closed_port);
    // A listener that never accepts: once its queue is full, new handshakes get no answer.
    Fd full = bound_socket(0, full_port);
    ASSERT_GE(listening.get(), 0);
    ASSERT_GE(closed.get(), 0);
    ASSERT_GE(full.get(), 0);
    std::vector<Fd> queued;
    bool queue_full = false;
    for (int i = 0; i < 64 && !queue_full; ++i) queue_full = !connect_within(full_port, 300ms, queued);
    ASSERT_TRUE(queue_full) << "the listen queue never filled";

    const std::string refused = std::strerror(ECONNREFUSED);
    const std::string timed_out = std::strerror(ETIMEDOUT);
    struct Case {
        const char* name;
        std::string host;
        uint16_t port;
        std::chrono::milliseconds limit;
        std::vector<std::string> errors;  // empty: success; else one of these texts
        std::chrono::milliseconds at_least;
    } cases[] = {
        {"listening", "127.0.0.1", listening_port, 5000ms, {}, 0ms},
        {"listening, name", "localhost", listening_port, 5000ms, {}, 0ms},
        {"refused", "127.0.0.1", closed_port, 5000ms, {refused}, 0ms},
        // Resolution fails before any connection; which text depends on whether a name server
        // could be asked at all.
        {"unresolvable", "nothing-here.invalid", listening_port, 5000ms,
         {gai_strerror(EAI_NONAME), gai_strerror(EAI_AGAIN), gai_strerror(EAI_NODATA)}, 0ms},
        {"time-out", "127.0.0.1", full_port, 400ms, {timed_out}, 400ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = probe(c.host, c.port, c.limit);
        if (c.errors.empty()) {
            EXPECT_TRUE(outcome.ok) << outcome.error;
        } else {
            ASSERT_FALSE(outcome.ok);
            EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), outcome.error), c.errors.end()) << outcome.error;
        }
        // "localhost" may resolve to ::1 first, where nothing listens; each address waits at most
        // the limit, so the whole probe stays within a few of them.
        EXPECT_GE(outcome.took, c.at_least);
        EXPECT_LT(outcome.took, c.limit * 3 + 20s);
    }
}

}  // namespace
