#pragma once
// Runs support/update_server.py: a loopback HTTPS + HTTP server whose routes a test rewrites.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace dravlen::test {

class UpdateServer {
public:
    // Serves files under `root` with the certificate and key made by make_test_pki.sh in `pki`.
    UpdateServer(const std::filesystem::path& root, const std::filesystem::path& pki);
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;
    ~UpdateServer();

    std::string https_url(std::string_view path) const;
    std::string http_url(std::string_view path) const;

    void set_routes(const nlohmann::json& routes) const;
    // "<scheme> <path> <accept>" per request since the last clear.
    std::vector<std::string> requests() const;
    void clear_requests() const;

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int https_port_ = 0;
    int http_port_ = 0;
};

// Creates the throw-away CA and server certificate in `dir`.
void make_test_pki(const std::filesystem::path& dir);

}  // namespace dravlen::test
