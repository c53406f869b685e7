// The fetch helper: one GET with libcurl, the body on standard output, a one-line report on
// descriptor 3. The program that shows the pages starts it for each request, so the HTTP and TLS
// libraries are loaded only in this short-lived process and never in the long-lived one.
#include <curl/curl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/updater/fetch_protocol.hpp"
#include "framework/os/posix/fetch/curl_get.hpp"

namespace {

namespace fetch = dravlen::fw::updater::fetch;

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// All of standard input, or nothing when it says more than the protocol allows.
std::optional<std::string> read_input() {
    std::string input;
    char piece[512];
    while (input.size() <= fetch::kMaxInputBytes) {
        const ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return input;
        input.append(piece, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    // A client that went away closes the body channel: the next write fails instead of killing us
    // before the report could say so. A client that died outright takes us with it.
    ::signal(SIGPIPE, SIG_IGN);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto request = fetch::parse_helper_arguments(args);
    if (request.ok() && request->input_follows) {
        const auto input = read_input();
        auto read =
            input ? fetch::read_helper_input(*input, *request)
                  : dravlen::fw::Result<void>(dravlen::fw::make_error("the fetch helper was given malformed input"));
        if (!read.ok()) request = dravlen::fw::make_error(read.error());
    }
    dravlen::fw::Result<dravlen::fw::updater::http::Response> outcome =
        request.ok()
            ? fetch::curl_get(request->url, request->accept, request->options, request->max_body_bytes,
                              [](std::span<const std::uint8_t> piece) {
                                  return write_all(STDOUT_FILENO, piece.data(), piece.size());
                              })
            : dravlen::fw::Result<dravlen::fw::updater::http::Response>(dravlen::fw::make_error(request.error()));
    ::close(STDOUT_FILENO);  // the body ends before the report starts

    const std::string report = fetch::encode_report(outcome);
    const bool reported =
        write_all(fetch::kReportFd, reinterpret_cast<const std::uint8_t*>(report.data()), report.size());
    ::close(fetch::kReportFd);
    curl_global_cleanup();
    return reported ? 0 : 1;
}
