// What the HTTP client and its fetch helper say to each other: the arguments survive the trip
// exactly, a malformed request is refused by the helper, and the client reads the one-line report
// strictly, whatever a crashed or foreign helper may have written.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/updater/fetch_protocol.hpp"

namespace {

using namespace dravlen::fw;
using updater::fetch::Request;

std::vector<std::string_view> views(const std::vector<std::string>& args) { return {args.begin(), args.end()}; }

TEST(FetchProtocol, ArgumentsRoundTripEveryField) {
    Request r;
    r.url = "https://downloads.example/desktop/latest.json?x=1 2";
    r.accept = "application/json";
    r.options.allow_http = true;
    r.options.extra_ca_file = "/tmp/a dir/ca.pem";
    r.options.stall_timeout = std::chrono::seconds(7);
    r.options.connect_timeout = std::chrono::seconds(0);
    r.options.user_agent = "";
    r.options.proxy = "http://[fd00::1]:3128";
    r.max_body_bytes = 18446744073709551615ULL;

    const auto args = updater::fetch::helper_arguments(r);
    auto back = updater::fetch::parse_helper_arguments(views(args));
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back->url, r.url);
    EXPECT_EQ(back->accept, r.accept);
    EXPECT_TRUE(back->options.allow_http);
    EXPECT_EQ(back->options.extra_ca_file, r.options.extra_ca_file);
    EXPECT_EQ(back->options.stall_timeout, r.options.stall_timeout);
    EXPECT_EQ(back->options.connect_timeout, r.options.connect_timeout);
    EXPECT_EQ(back->options.user_agent, "");
    EXPECT_EQ(back->max_body_bytes, r.max_body_bytes);
    EXPECT_EQ(back->options.proxy, r.options.proxy);
}

TEST(FetchProtocol, MalformedArgumentsAreRefused) {
    Request r;
    r.url = "https://h/x";
    r.accept = "*/*";
    r.max_body_bytes = 1000;
    const auto good = updater::fetch::helper_arguments(r);
    ASSERT_TRUE(updater::fetch::parse_helper_arguments(views(good)).ok());

    struct Case {
        const char* name;
        std::size_t index;  // the argument replaced, or past the end to drop the last one
        const char* value;
    };
    const Case cases[] = {
        {"another version", 0, "fetch-0"},
        {"no address", 1, ""},
        {"a header line smuggled into the accept value", 2, "*/*\r\nX-Evil: 1"},
        {"a line break in the address", 1, "https://h/x\nHost: other"},
        {"allow flag neither 0 nor 1", 3, "yes"},
        {"negative stall time", 5, "-1"},
        {"stall time with a sign", 5, "+5"},
        {"absurd connect time", 6, "99999999"},
        {"user agent with a line break", 7, "a\nb"},
        {"limit with a leading zero", 8, "0100"},
        {"limit past 64 bits", 8, "18446744073709551616"},
        {"limit with trailing text", 8, "100k"},
        {"a proxy of a scheme libcurl would read as an option", 9, "file:///etc/passwd"},
        {"a proxy with a path", 9, "http://p:3128/x"},
        {"a proxy with credentials on the command line", 9, "http://u:pw@p:3128"},
        {"a proxy scheme with no host", 9, "socks5://"},
        {"a line break in the proxy", 9, "http://p:1\nx"},
        {"input flag neither 0 nor 1", 10, "2"},
        {"input announced with no proxy to use it for", 10, "1"},
        {"one argument missing", 99, nullptr},
    };
    for (const auto& c : cases) {
        auto args = good;
        if (c.index < args.size()) {
            args[c.index] = c.value;
        } else {
            args.pop_back();
        }
        EXPECT_FALSE(updater::fetch::parse_helper_arguments(views(args)).ok()) << c.name;
    }
    auto extra = good;
    extra.push_back("more");
    EXPECT_FALSE(updater::fetch::parse_helper_arguments(views(extra)).ok()) << "one argument too many";
}

TEST(FetchProtocol, ProxyCredentialsTravelOnTheInputAndNeverOnTheCommandLine) {
    Request r;
    r.url = "https://h/x";
    r.accept = "*/*";
    r.options.proxy = "http://p:3128";
    r.options.proxy_credentials = "us%40er:pa%3Ass";
    const auto args = updater::fetch::helper_arguments(r);
    for (const auto& a : args) EXPECT_EQ(a.find("pa%3Ass"), std::string::npos) << a;
    const std::string input = updater::fetch::helper_input(r);
    EXPECT_EQ(input, "us%40er:pa%3Ass\n");

    auto back = updater::fetch::parse_helper_arguments(views(args));
    ASSERT_TRUE(back.ok()) << back.error();
    ASSERT_TRUE(back->input_follows);
    ASSERT_TRUE(updater::fetch::read_helper_input(input, *back).ok());
    EXPECT_EQ(back->options.proxy_credentials, r.options.proxy_credentials);

    // No proxy to use them for (none, or "direct://"): nothing is handed over.
    for (const char* proxy : {"", "direct://"}) {
        Request direct = r;
        direct.options.proxy = proxy;
        EXPECT_EQ(updater::fetch::helper_input(direct), "") << proxy;
        EXPECT_EQ(updater::fetch::helper_arguments(direct).back(), "0") << proxy;
    }

    // What the helper reads could be anything: only one userinfo line is taken, nothing that
    // could change which proxy the credentials go to.
    const std::string too_long(updater::fetch::kMaxInputBytes, 'a');
    for (std::string bad : {std::string(""), std::string("u:p"), std::string("\n"), std::string("u:p\nmore\n"),
                            std::string("u:p@evil:1\n"), std::string("u/x:p\n"), std::string("u:p:q\n"),
                            std::string(":p\n"), std::string("u :p\n"), std::string("u\r:p\n"), too_long + "\n"}) {
        auto request = *back;
        request.options.proxy_credentials.clear();
        EXPECT_FALSE(updater::fetch::read_helper_input(bad, request).ok()) << bad;
        EXPECT_EQ(request.options.proxy_credentials, "");
    }
}

TEST(FetchProtocol, ReportsAreEncodedAsOneCleanLine) {
    EXPECT_EQ(updater::fetch::encode_report(updater::http::Response{200, 42}), "ok 200 42\n");
    EXPECT_EQ(updater::fetch::encode_report(updater::http::Response{404, 0}), "ok 404 0\n");
    const Result<updater::http::Response> failed = make_error("GET x failed:\r\nline two\tend");
    EXPECT_EQ(updater::fetch::encode_report(failed), "error GET x failed:  line two end\n");
    const Result<updater::http::Response> long_text = make_error(std::string(5000, 'e'));
    const auto encoded = updater::fetch::encode_report(long_text);
    EXPECT_LE(encoded.size(), updater::fetch::kMaxReportBytes);
    // What the helper writes, the client reads back as the same error.
    auto read = updater::fetch::read_report(updater::fetch::encode_report(failed), 0);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "GET x failed:  line two end");
}

TEST(FetchProtocol, ReportsAreReadStrictly) {
    struct Case {
        const char* name;
        std::string report;
        std::uint64_t received;
        long status;        // expected status, or 0 for an error
        const char* error;  // part of the expected error
    };
    const Case cases[] = {
        {"success", "ok 200 5\n", 5, 200, nullptr},
        {"no content", "ok 204 0\n", 0, 204, nullptr},
        {"refusal without a body", "ok 404 0\n", 0, 404, nullptr},
        {"the helper's own error", "error GET u failed: Connection refused\n", 0, 0,
         "GET u failed: Connection refused"},
        {"error after part of a body", "error transfer closed\n", 17, 0, "transfer closed"},
        {"fewer bytes sent than reported", "ok 200 10\n", 9, 0, "reported 10 body bytes and sent 9"},
        {"more bytes sent than reported", "ok 200 10\n", 11, 0, "reported 10 body bytes and sent 11"},
        {"a refusal that came with a body", "ok 500 3\n", 3, 0, "not readable"},
        {"nothing at all", "", 0, 0, "without a report"},
        {"no line end", "ok 200 0", 0, 0, "not readable"},
        {"two lines", "ok 200 0\nok 200 0\n", 0, 0, "not readable"},
        {"carriage return", "ok 200 0\r\n", 0, 0, "not readable"},
        {"unknown word", "done 200 0\n", 0, 0, "not readable"},
        {"missing length", "ok 200\n", 0, 0, "not readable"},
        {"status out of range", "ok 99 0\n", 0, 0, "not readable"},
        {"status not a number", "ok 2xx 0\n", 0, 0, "not readable"},
        {"negative length", "ok 200 -1\n", 0, 0, "not readable"},
        {"extra field", "ok 200 0 0\n", 0, 0, "not readable"},
        {"empty error", "error \n", 0, 0, "not readable"},
        {"binary noise",
         std::string("\x7f"
                     "ELF\x02\x01\n",
                     7),
         0, 0, "not readable"},
        {"oversized", "error " + std::string(updater::fetch::kMaxReportBytes, 'x') + "\n", 0, 0, "not readable"},
    };
    for (const auto& c : cases) {
        auto got = updater::fetch::read_report(c.report, c.received);
        if (c.error == nullptr) {
            ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
            EXPECT_EQ(got->status, c.status) << c.name;
            EXPECT_EQ(got->body_bytes, c.received) << c.name;
        } else {
            ASSERT_FALSE(got.ok()) << c.name;
            EXPECT_NE(got.error().find(c.error), std::string::npos) << c.name << ": " << got.error();
        }
    }
}

TEST(FetchProtocol, SilenceLimitCoversEveryRequestOfARedirectChain) {
    updater::http::Options o;
    o.connect_timeout = std::chrono::seconds(5);
    o.stall_timeout = std::chrono::seconds(10);
    const auto limit = updater::fetch::silence_limit(o);
    EXPECT_GE(limit, (updater::fetch::kMaxRedirects + 1) * std::chrono::seconds(15));
    // No connect time-out of our own still leaves a finite limit above the HTTP stack's default.
    o.connect_timeout = std::chrono::seconds(0);
    EXPECT_GE(updater::fetch::silence_limit(o), std::chrono::seconds(300));
    o.stall_timeout = std::chrono::seconds(-5);
    EXPECT_GT(updater::fetch::silence_limit(o), std::chrono::seconds(0));
}

}  // namespace
