#pragma once
// What the UI process and its short-lived fetch helper say to each other. The helper holds the
// HTTP and TLS stack, so the process that shows the pages never maps it; the two halves agree here
// on the helper's arguments and on its one-line report, and both sides check what they receive:
// the client treats the helper as a program that may crash, be replaced or answer garbage.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"
#include "framework/core/updater/http_client.hpp"

namespace dravlen::fw::updater::fetch {

// The helper writes the body to its standard output and the report to this descriptor.
inline constexpr int kReportFd = 3;
// Redirects followed per request; the client's silence limit counts on this bound too.
inline constexpr long kMaxRedirects = 5;
// A report is one short line; anything longer is not a report.
inline constexpr std::size_t kMaxReportBytes = 4096;

// The longest standard input the helper reads.
inline constexpr std::size_t kMaxInputBytes = 4096;

struct Request {
    std::string url;
    std::string accept;
    http::Options options;
    std::uint64_t max_body_bytes = 0;
    // On the helper's side: its arguments say that the proxy's credentials follow on its standard
    // input, to be read with read_helper_input.
    bool input_follows = false;
};

// The helper's arguments after its program name, and their strict reading on the helper's side.
std::vector<std::string> helper_arguments(const Request& request);
Result<Request> parse_helper_arguments(std::span<const std::string_view> args);

// What the helper is given on its standard input (empty for nothing): the secrets, which a command
// line would show to every user of the machine. Read strictly on the helper's side into `request`.
std::string helper_input(const Request& request);
Result<void> read_helper_input(std::string_view input, Request& request);

// The helper's report of what its GET came to.
std::string encode_report(const Result<http::Response>& outcome);

// Turns a report into the GET's answer. `received` is what the client itself read from the body
// channel: a report that claims another length, or any text that is not a report, is an error.
Result<http::Response> read_report(std::string_view report, std::uint64_t received);

// The longest time the helper may stay silent on both channels before the client gives up on it:
// every request of the chain may spend its connect time and its stall time, and then some.
std::chrono::seconds silence_limit(const http::Options& options);

}  // namespace dravlen::fw::updater::fetch
