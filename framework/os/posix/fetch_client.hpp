#pragma once
// The UI process's half of http::get on POSIX systems: it runs the fetch helper that is installed
// beside the program and streams what the helper fetched. Exposed so that tests can point it at
// another helper.

#include <chrono>
#include <string>

#include "framework/core/updater/fetch_protocol.hpp"

namespace dravlen::fw::updater::fetch {

// The helper beside the running executable.
Result<std::string> helper_beside_program();

// Runs `helper` for `request` and hands the body to `sink`. The helper is killed when the sink
// gives up, when the body passes `max_body_bytes`, when it says nothing on either channel for
// `silence`, or when its report grows past a report's size.
Result<http::Response> run_helper(const std::string& helper, const Request& request, const http::BodySink& sink,
                                  std::chrono::milliseconds silence);

}  // namespace dravlen::fw::updater::fetch
