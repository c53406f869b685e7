#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <mutex>

#include "framework/core/net/tcp_probe.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::net {
namespace {

using os::win32::error_text;

// Winsock is started once for the life of the process; it is never stopped, as other parts of the
// program may use sockets until the end.
int start_winsock() {
    static int result = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return result;
}

struct AddrInfoDeleter {
    void operator()(ADDRINFOW* ai) const { ::FreeAddrInfoW(ai); }
};

// Connects one address; returns 0 or the Winsock error.
int connect_one(const ADDRINFOW& ai, std::chrono::milliseconds limit) {
    SOCKET s = ::WSASocketW(ai.ai_family, ai.ai_socktype, ai.ai_protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return ::WSAGetLastError();
    u_long non_blocking = 1;
    int err = 0;
    if (::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
        err = ::WSAGetLastError();
    } else if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0) {
        err = ::WSAGetLastError();
        if (err == WSAEWOULDBLOCK) {
            // select, not WSAPoll: older systems' WSAPoll does not report a refused connection.
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            FD_SET(s, &failed);
            timeval tv{};
            tv.tv_sec = static_cast<long>(limit.count() / 1000);
            tv.tv_usec = static_cast<long>((limit.count() % 1000) * 1000);
            const int ready = ::select(0, nullptr, &writable, &failed, &tv);
            if (ready == 0) {
                err = WSAETIMEDOUT;
            } else if (ready == SOCKET_ERROR) {
                err = ::WSAGetLastError();
            } else {
                int so_error = 0;
                int len = sizeof so_error;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &len) != 0) {
                    err = ::WSAGetLastError();
                } else {
                    err = FD_ISSET(s, &failed) && so_error == 0 ? WSAECONNREFUSED : so_error;
                }
            }
        }
    }
    u_long blocking = 0;
    ::ioctlsocket(s, FIONBIO, &blocking);
    ::closesocket(s);
    return err;
}

}  // namespace

Result<void> probe_tcp(const std::string& host, uint16_t port, std::chrono::milliseconds per_address_limit) {
    if (const int rc = start_winsock(); rc != 0) return Error{error_text(static_cast<DWORD>(rc))};
    std::string name = host;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);

    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* raw = nullptr;
    const int rc = ::GetAddrInfoW(os::win32::widen(name).c_str(), std::to_wstring(port).c_str(), &hints, &raw);
    if (rc != 0) return Error{error_text(static_cast<DWORD>(rc))};
    std::unique_ptr<ADDRINFOW, AddrInfoDeleter> list(raw);

    std::string last_error = "no address";
    for (const ADDRINFOW* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
        const int err = connect_one(*ai, per_address_limit);
        if (err == 0) return success();
        last_error = error_text(static_cast<DWORD>(err));
    }
    return Error{last_error};
}

}  // namespace dravlen::fw::net
