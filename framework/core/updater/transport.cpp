#include "framework/core/updater/transport.hpp"

#include <string>

namespace dravlen::fw::updater {
namespace {

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

http::Options http_options(const Config& config) {
    http::Options options;
    options.allow_http = config.allow_http;
    options.extra_ca_file = config.extra_ca_file;
    options.stall_timeout = config.stall_timeout;
    options.connect_timeout = config.connect_timeout;
    options.user_agent = config.user_agent;
    return options;
}

Result<void> check_scheme(std::string_view url, const Config& config) {
    if (starts_with_ci(url, "https://")) return success();
    if (config.allow_http && starts_with_ci(url, "http://")) return success();
    return make_error("refusing a non-https address: " + std::string(url));
}

}  // namespace dravlen::fw::updater
