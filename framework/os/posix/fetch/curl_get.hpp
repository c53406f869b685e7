#pragma once
// The GET itself, with libcurl: what the fetch helper runs, under the contract of http::get.

#include "framework/core/updater/http_client.hpp"

namespace dravlen::fw::updater::fetch {

Result<http::Response> curl_get(const std::string& url, std::string_view accept, const http::Options& options,
                                std::uint64_t max_body_bytes, const http::BodySink& sink);

}  // namespace dravlen::fw::updater::fetch
