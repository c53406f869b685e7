#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "framework/core/net/tcp_probe.hpp"

namespace dravlen::fw::net {
namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

std::string text_of(int err) { return std::strerror(err); }

// Connects one address; returns 0 or the errno-style failure.
int connect_one(const addrinfo& ai, int timeout_ms) {
    int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) return errno;
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int err = 0;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        err = errno;
        if (err == EINPROGRESS || err == EINTR) {
            pollfd p{fd, POLLOUT, 0};
            int ready;
            do {
                ready = ::poll(&p, 1, timeout_ms);
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                err = ETIMEDOUT;
            } else if (ready < 0) {
                err = errno;
            } else {
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            }
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    ::close(fd);
    return err;
}

}  // namespace

Result<void> probe_tcp(const std::string& host, uint16_t port, std::chrono::milliseconds per_address_limit) {
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* raw = nullptr;
    int rc = ::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &raw);
    if (rc != 0) return Error{rc == EAI_SYSTEM ? text_of(errno) : std::string(gai_strerror(rc))};
    std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

    std::string last_error = "no address";
    for (const addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        int err = connect_one(*ai, static_cast<int>(per_address_limit.count()));
        if (err == 0) return success();
        last_error = text_of(err);
    }
    return Error{last_error};
}

}  // namespace dravlen::fw::net
