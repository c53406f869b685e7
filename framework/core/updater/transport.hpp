#pragma once
// How the updater's configuration turns into HTTP client settings, shared by check and download.

#include <string_view>

#include "framework/core/base/result.hpp"
#include "framework/core/updater/config.hpp"
#include "framework/core/updater/http_client.hpp"

namespace dravlen::fw::updater {

http::Options http_options(const Config& config);

// An address must be https (or http when the configuration allows it). The HTTP client enforces the
// same for redirects; checking here gives a clear error before any connection is made.
Result<void> check_scheme(std::string_view url, const Config& config);

}  // namespace dravlen::fw::updater
