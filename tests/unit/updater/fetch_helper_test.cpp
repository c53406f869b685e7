// The HTTP client as the program uses it: each GET runs the fetch helper copied beside this test
// program, against a loopback HTTPS server with a throw-away CA. Then the client against stand-in
// helpers that crash, lie, flood or fall silent: each is a clear error, never a hang.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/core/updater/http_client.hpp"
#include "framework/os/posix/fetch_client.hpp"
#include "tests/unit/updater/support/test_support.hpp"
#include "tests/unit/updater/support/update_server.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = dravlen::fw::updater::http;
namespace fetch = dravlen::fw::updater::fetch;
using nlohmann::json;

class FetchHelper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<dravlen::test::TempDir>();
        fs::create_directories(dir_->path() / "pki");
        fs::create_directories(dir_->path() / "www");
        dravlen::test::make_test_pki(dir_->path() / "pki");
        // Large enough to arrive in many pieces, and not a repeating pattern.
        std::mt19937 noise(7);
        body_.resize(3 * 1024 * 1024 + 17);
        for (auto& c : body_) c = static_cast<char>(noise());
        dravlen::test::write_text(dir_->path() / "www" / "payload.bin", body_);
        server_ = std::make_unique<dravlen::test::UpdateServer>(dir_->path() / "www", dir_->path() / "pki");
        server_->set_routes({{"/payload.bin", {{"status", 200}, {"file", "payload.bin"}}},
                             {"/refused", {{"status", 403}, {"body", "go away"}}}});
    }
    static void TearDownTestSuite() {
        server_.reset();
        dir_.reset();
    }

    static http::Options options() {
        http::Options o;
        o.extra_ca_file = (dir_->path() / "pki" / "ca.pem").string();
        o.connect_timeout = std::chrono::seconds(20);
        o.stall_timeout = std::chrono::seconds(20);
        return o;
    }

    // The body a stand-in helper named `name` sends for `request`: `script` sets $body from what
    // the helper was given, and the lines that send it and the report follow.
    static std::string body_of(const std::string& name, const std::string& script, const fetch::Request& request) {
        const auto helper = (dir_->path() / name).string();
        dravlen::test::write_text(
            helper, "#!/bin/sh\n" + script + "printf '%s' \"$body\"; printf 'ok 200 %s\\n' \"${#body}\" >&3\n");
        fs::permissions(helper, fs::perms::owner_all);
        std::string got;
        auto answer = fetch::run_helper(
            helper, request,
            [&](std::span<const std::uint8_t> piece) {
                got.append(piece.begin(), piece.end());
                return true;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(answer.ok()) << answer.error();
        return got;
    }

    static inline std::unique_ptr<dravlen::test::TempDir> dir_;
    static inline std::unique_ptr<dravlen::test::UpdateServer> server_;
    static inline std::string body_;
};

TEST_F(FetchHelper, BodyArrivesWholeInPiecesAndARefusalHandsOverNothing) {
    std::string got;
    int pieces = 0;
    auto answer = http::get(server_->https_url("/payload.bin"), "application/octet-stream", options(), body_.size(),
                            [&](std::span<const std::uint8_t> piece) {
                                got.append(piece.begin(), piece.end());
                                ++pieces;
                                return true;
                            });
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body_bytes, body_.size());
    EXPECT_TRUE(got == body_) << "the body differs from the file served";
    EXPECT_GT(pieces, 1);

    bool called = false;
    auto refused =
        http::get(server_->https_url("/refused"), "*/*", options(), 1000, [&](auto) { return called = true; });
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body_bytes, 0u);
    EXPECT_FALSE(called);
}

TEST_F(FetchHelper, ASinkThatGivesUpOrABodyOverTheLimitEndsTheTransfer) {
    int pieces = 0;
    auto gave_up = http::get(server_->https_url("/payload.bin"), "*/*", options(), body_.size(), [&](auto) {
        ++pieces;
        return false;
    });
    ASSERT_FALSE(gave_up.ok());
    EXPECT_EQ(gave_up.error(), "the response body could not be taken");
    EXPECT_EQ(pieces, 1);

    bool called = false;
    auto too_big =
        http::get(server_->https_url("/payload.bin"), "*/*", options(), 1000, [&](auto) { return called = true; });
    ASSERT_FALSE(too_big.ok());
    EXPECT_EQ(too_big.error(), "the response is larger than 1000 bytes");
    EXPECT_FALSE(called) << "the announced length alone refuses the body";
}

TEST_F(FetchHelper, CredentialsOfTheProxyReachItDecodedAndWithoutThemItRefuses) {
    // The server answers for itself when asked as a proxy; it wants Basic "us@r:p:ss" (RFC 7617).
    server_->set_routes({{"/payload.bin", {{"status", 200}, {"file", "payload.bin"}}},
                         {"proxy", {{"authorization", "Basic dXNAcjpwOnNz"}}}});
    server_->clear_requests();
    auto o = options();
    o.allow_http = true;
    o.proxy = server_->http_url("");  // "http://127.0.0.1:<port>", as the system's answer becomes
    o.proxy_credentials = "us%40r:p%3Ass";
    std::string got;
    auto answer =
        http::get(server_->http_url("/payload.bin"), "*/*", o, body_.size(), [&](std::span<const std::uint8_t> piece) {
            got.append(piece.begin(), piece.end());
            return true;
        });
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(got == body_);

    o.proxy_credentials.clear();
    auto refused = http::get(server_->http_url("/payload.bin"), "*/*", o, body_.size(), [](auto) { return true; });
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(refused->status, 407);
    EXPECT_EQ(server_->requests(),
              (std::vector<std::string>{"proxied-http /payload.bin */*", "proxied-http /payload.bin refused"}));
    server_->set_routes({{"/payload.bin", {{"status", 200}, {"file", "payload.bin"}}},
                         {"/refused", {{"status", 403}, {"body", "go away"}}}});
}

struct StandIn {
    const char* name;
    std::string script;
    const char* error;  // part of the error
};

TEST_F(FetchHelper, HelpersThatFailMisbehaveOrLieAreClearErrors) {
    const StandIn cases[] = {
        {"crashes", "kill -SEGV $$", "ended by signal 11"},
        {"fails without a report", "exit 3", "failed with exit status 3"},
        {"ends without a report", "exit 0", "ended without a report"},
        {"answers garbage", "printf 'hello' >&3", "not readable"},
        {"claims fewer bytes than it sent", "printf abc; printf 'ok 200 2\\n' >&3", "reported 2 body bytes and sent 3"},
        {"streams past the limit", "exec cat /dev/zero", "larger than 1000 bytes"},
        {"floods the report channel", "exec yes >&3", "not readable"},
        {"falls silent", "exec sleep 600", "no sign of life"},
    };
    fetch::Request request{"https://127.0.0.1:1/x", "*/*", options(), 1000};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto helper = (dir_->path() / ("stand-in-" + std::to_string(++n))).string();
        dravlen::test::write_text(helper, "#!/bin/sh\n" + c.script + "\n");
        fs::permissions(helper, fs::perms::owner_all);
        const auto started = std::chrono::steady_clock::now();
        auto got = fetch::run_helper(
            helper, request, [](auto) { return true; }, std::chrono::seconds(1));
        ASSERT_FALSE(got.ok());
        EXPECT_NE(got.error().find(c.error), std::string::npos) << got.error();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    }

    auto missing = fetch::run_helper((dir_->path() / "no-such-helper").string(), request, [](auto) { return true; },
                                     std::chrono::seconds(1));
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("cannot start the fetch helper"), std::string::npos) << missing.error();
}

TEST_F(FetchHelper, TheProxyCredentialsReachTheHelperOnItsInputAndNotItsCommandLine) {
    // Its command line is in /proc/<pid>/cmdline, which every user of the machine can read.
    fetch::Request request{"https://h/latest.json", "*/*", options(), 1000};
    request.options.proxy = "http://p:3128";
    request.options.proxy_credentials = "u:secret";
    EXPECT_EQ(body_of("credentials-reporter",
                      "seen=plain; tr '\\0' ' ' </proc/$$/cmdline | grep -q secret && seen=shown\n"
                      "body=\"$(cat)|$seen\"\n",
                      request),
              "u:secret|plain");
}

TEST_F(FetchHelper, TheHelperGetsItsArgumentsAndNoOtherDescriptorOfOurs) {
    // A descriptor without close-on-exec, as a careless library might leave one.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    fetch::Request request{"https://h/latest.json", "*/*", options(), 1000};
    const std::string got = body_of("reporter",
                                    "stray=clean; [ -e /proc/$$/fd/" + std::to_string(stray) +
                                        " ] && stray=leaked\n"
                                        "body=\"$2|$(readlink /proc/$$/fd/0)|$stray\"\n",
                                    request);
    ::close(stray);
    EXPECT_EQ(got, "https://h/latest.json|/dev/null|clean");
}

}  // namespace
