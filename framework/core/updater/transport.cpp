#include "framework/core/updater/transport.hpp"

#include <string>

#include "framework/core/base/text.hpp"

namespace dravlen::fw::updater {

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
    if (starts_with_ascii_ci(url, "https://")) return success();
    if (config.allow_http && starts_with_ascii_ci(url, "http://")) return success();
    return make_error("refusing a non-https address: " + std::string(url));
}

}  // namespace dravlen::fw::updater
