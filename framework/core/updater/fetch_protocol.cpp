#include "framework/core/updater/fetch_protocol.hpp"

#include <algorithm>
#include <charconv>

namespace dravlen::fw::updater::fetch {
namespace {

// Bumped whenever the arguments or the report change, so a helper left over from another build
// refuses instead of misreading.
constexpr std::string_view kVersion = "fetch-3";
constexpr std::size_t kArgumentCount = 11;
constexpr std::size_t kMaxErrorText = 1024;
// A day: far beyond any sensible time-out, small enough that the sums below cannot overflow.
constexpr std::uint64_t kMaxSeconds = 86400;

bool parse_u64(std::string_view text, std::uint64_t& out) {
    if (text.empty() || text.size() > 20 || text.front() < '0' || text.front() > '9') return false;
    if (text.size() > 1 && text.front() == '0') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parse_seconds(std::string_view text, std::chrono::seconds& out) {
    std::uint64_t n = 0;
    if (!parse_u64(text, n) || n > kMaxSeconds) return false;
    out = std::chrono::seconds(static_cast<std::chrono::seconds::rep>(n));
    return true;
}

bool is_control(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
}

bool has_control(std::string_view text) {
    for (char c : text) {
        if (is_control(c)) return true;
    }
    return false;
}

// Only the forms the client writes: a proxy is a plain address, never a way to smuggle options.
bool is_proxy_text(std::string_view text) {
    if (text.empty() || text == "direct://") return true;
    if (has_control(text) || text.find_first_of(" @/?#", text.find("://") + 3) != std::string_view::npos) return false;
    for (std::string_view scheme : {"http://", "https://", "socks4://", "socks4a://", "socks5://"}) {
        if (text.starts_with(scheme) && text.size() > scheme.size()) return true;
    }
    return false;
}

bool names_a_proxy(std::string_view proxy) { return !proxy.empty() && proxy != "direct://"; }

// "user[:password]" as a URI's userinfo writes it: percent-encoded, so nothing in it can end the
// user name early or name another host once it is put in front of the proxy's address.
bool is_credentials_text(std::string_view text) {
    if (text.empty() || text.front() == ':' || has_control(text)) return false;
    if (text.find_first_of(" @/?#[]\\") != std::string_view::npos) return false;
    return std::count(text.begin(), text.end(), ':') <= 1;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

Error unreadable() { return make_error("the fetch helper's report is not readable"); }

}  // namespace

std::vector<std::string> helper_arguments(const Request& request) {
    const auto& o = request.options;
    return {std::string(kVersion),
            request.url,
            request.accept,
            o.allow_http ? "1" : "0",
            o.extra_ca_file,
            std::to_string(o.stall_timeout.count()),
            std::to_string(o.connect_timeout.count()),
            o.user_agent,
            std::to_string(request.max_body_bytes),
            o.proxy,
            helper_input(request).empty() ? "0" : "1"};
}

std::string helper_input(const Request& request) {
    const auto& o = request.options;
    if (o.proxy_credentials.empty() || !names_a_proxy(o.proxy)) return {};
    return o.proxy_credentials + "\n";
}

Result<void> read_helper_input(std::string_view input, Request& request) {
    if (input.size() > kMaxInputBytes || !input.ends_with('\n')) {
        return make_error("the fetch helper was given malformed input");
    }
    const std::string_view credentials = input.substr(0, input.size() - 1);
    if (!is_credentials_text(credentials) || !names_a_proxy(request.options.proxy)) {
        return make_error("the fetch helper was given malformed input");
    }
    request.options.proxy_credentials = std::string(credentials);
    return success();
}

Result<Request> parse_helper_arguments(std::span<const std::string_view> args) {
    if (args.size() != kArgumentCount || args[0] != kVersion) {
        return make_error("the fetch helper was started with arguments of another version");
    }
    Request r;
    r.url = std::string(args[1]);
    r.accept = std::string(args[2]);
    r.options.extra_ca_file = std::string(args[4]);
    r.options.user_agent = std::string(args[7]);
    r.options.proxy = std::string(args[9]);
    // The accept value and the user agent become header lines: a line break would start another.
    if (r.url.empty() || has_control(r.url) || has_control(r.accept) || has_control(r.options.user_agent)) {
        return make_error("the fetch helper was given a malformed request");
    }
    if (!is_proxy_text(r.options.proxy)) return make_error("the fetch helper was given a malformed request");
    if (args[3] != "0" && args[3] != "1") return make_error("the fetch helper was given a malformed request");
    r.options.allow_http = args[3] == "1";
    if (args[10] != "0" && args[10] != "1") return make_error("the fetch helper was given a malformed request");
    r.input_follows = args[10] == "1";
    if (r.input_follows && !names_a_proxy(r.options.proxy)) {
        return make_error("the fetch helper was given a malformed request");
    }
    if (!parse_seconds(args[5], r.options.stall_timeout) || !parse_seconds(args[6], r.options.connect_timeout) ||
        !parse_u64(args[8], r.max_body_bytes)) {
        return make_error("the fetch helper was given a malformed request");
    }
    return r;
}

std::string encode_report(const Result<http::Response>& outcome) {
    if (outcome.ok()) {
        return "ok " + std::to_string(outcome->status) + " " + std::to_string(outcome->body_bytes) + "\n";
    }
    std::string text = outcome.error().substr(0, kMaxErrorText);
    for (char& c : text) {
        if (is_control(c)) c = ' ';
    }
    if (text.empty()) text = "the request failed";
    return "error " + text + "\n";
}

Result<http::Response> read_report(std::string_view report, std::uint64_t received) {
    if (report.empty()) return make_error("the fetch helper ended without a report");
    if (report.size() > kMaxReportBytes || report.back() != '\n') return unreadable();
    const std::string_view line = report.substr(0, report.size() - 1);
    if (has_control(line)) return unreadable();

    if (line.starts_with("error ")) {
        const std::string_view text = line.substr(6);
        if (text.empty()) return unreadable();
        return make_error(std::string(text));
    }
    if (!line.starts_with("ok ")) return unreadable();
    const std::string_view fields = line.substr(3);
    const auto space = fields.find(' ');
    if (space == std::string_view::npos) return unreadable();
    std::uint64_t status = 0, bytes = 0;
    if (!parse_u64(fields.substr(0, space), status) || !parse_u64(fields.substr(space + 1), bytes)) {
        return unreadable();
    }
    if (status < 100 || status > 599) return unreadable();
    if (!is_success(static_cast<long>(status)) && bytes != 0) return unreadable();
    if (bytes != received) {
        return make_error("the fetch helper reported " + std::to_string(bytes) + " body bytes and sent " +
                          std::to_string(received));
    }
    return http::Response{static_cast<long>(status), bytes};
}

std::chrono::seconds silence_limit(const http::Options& options) {
    using Rep = std::chrono::seconds::rep;
    const auto clamp = [](std::chrono::seconds s) {
        return std::chrono::seconds(std::clamp<Rep>(s.count(), 0, static_cast<Rep>(kMaxSeconds)));
    };
    // No connect time-out of our own means the HTTP stack's default of five minutes.
    const auto connect =
        options.connect_timeout.count() > 0 ? clamp(options.connect_timeout) : std::chrono::seconds(300);
    return (kMaxRedirects + 1) * (connect + clamp(options.stall_timeout)) + std::chrono::seconds(30);
}

}  // namespace dravlen::fw::updater::fetch
