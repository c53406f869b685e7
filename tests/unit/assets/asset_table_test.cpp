#include "framework/core/assets/asset_table.hpp"

#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/assets/content_security_policy.hpp"
#include "framework/core/assets/csp_hash.hpp"
#include "tests/unit/assets/test_bundle.hpp"

namespace dravlen::fw {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestBundle;

constexpr std::string_view kPage =
    "<!doctype html><html><head><style nonce=\"__DRAVLEN_STYLE_NONCE__\">p{}</style></head>"
    "<body><p>hi</p><script src=\"./app.js\"></script></body></html>";
constexpr std::string_view kScript = "console.log('app');\n";

std::string capture(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

std::vector<std::string> sources(const AssetResponse& r, std::string_view directive) {
    auto it = r.headers.find("Content-Security-Policy");
    if (it == r.headers.end()) return {};
    const ContentSecurityPolicy policy = ContentSecurityPolicy::parse(it->second);
    const CspDirective* d = policy.find(directive);
    return d ? d->sources : std::vector<std::string>{};
}

class AssetTableTest : public ::testing::Test {
protected:
    TestBundle files{{{"/index.html", std::string(kPage)}, {"/app.js", std::string(kScript)}}};
    AssetTable table{files.bundle(), kTestPolicy};
};

TEST_F(AssetTableTest, IndexIsReachableUnderEveryAcceptedSpelling) {
    for (std::string_view path : {"/index.html", "index.html", "/", ""}) {
        auto r = table.serve(path);
        ASSERT_TRUE(r.ok()) << path;
        EXPECT_EQ(r->content_type, "text/html; charset=utf-8") << path;
        EXPECT_THAT(r->body, HasSubstr("<p>hi</p>")) << path;
    }
}

TEST_F(AssetTableTest, UnknownPathsFail) {
    for (std::string_view path : {"/missing.html", "/index.html?pick=1", "/index.html#x", "/INDEX.HTML",
                                  "//index.html", "/../index.html", "/index.html/", "/app.js.map", "app"}) {
        auto r = table.serve(path);
        EXPECT_FALSE(r.ok()) << path;
    }
}

TEST_F(AssetTableTest, ScriptIsServedVerbatimWithItsTypeAndNoPolicy) {
    auto r = table.serve("/app.js");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->body, kScript);
    EXPECT_EQ(r->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(r->headers.count("Content-Security-Policy"), 0u);
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(r->header_list(), (Headers{{"Content-Type", "text/javascript; charset=utf-8"}}));
}

// The type lives in one field; what goes to the engine carries it once, first, whatever else a
// response's maker put among the other headers.
TEST(AssetResponse, TheEngineIsSentTheTypeFieldOnce) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    AssetResponse r{"<p>x</p>", "text/html; charset=utf-8",
                    {{"content-type", "text/plain"}, {"Content-Type", "image/png"}, {"Link", "<https://a.example>"}}};
    EXPECT_EQ(r.header_list(), (Headers{{"Content-Type", "text/html; charset=utf-8"}, {"Link", "<https://a.example>"}}));
    EXPECT_EQ(AssetResponse{}.header_list(), Headers{}) << "an untyped response names no type";
}

TEST_F(AssetTableTest, HtmlCarriesTheConfiguredPolicyWithHashAndTheDocumentsNonce) {
    auto r = table.serve("/index.html");
    ASSERT_TRUE(r.ok());
    const std::string nonce = capture(r->body, "<style nonce=\"([^\"]*)\">");
    ASSERT_EQ(nonce.size(), 24u);
    EXPECT_TRUE(testing::is_csp_nonce(nonce)) << nonce;
    EXPECT_THAT(r->body, Not(HasSubstr("__DRAVLEN_")));

    auto hash = csp_sha256_source(testing::bytes_of(kScript));
    ASSERT_TRUE(hash.ok());
    EXPECT_EQ(r->headers.at("Content-Security-Policy"),
              "default-src 'self'; script-src 'self' " + *hash +
                  "; style-src 'self' 'unsafe-inline' 'nonce-" + nonce +
                  "'; img-src 'self' data:; connect-src 'self' ipc: http://ipc.invalid https:");
    const auto sent = r->header_list();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::make_pair(std::string("Content-Type"), r->content_type));
    EXPECT_EQ(sent[1].first, "Content-Security-Policy");

    // Everything but the placeholder is the document as written.
    std::string restored = r->body;
    restored.replace(restored.find(nonce), nonce.size(), "__DRAVLEN_STYLE_NONCE__");
    EXPECT_EQ(restored, kPage);
}

TEST_F(AssetTableTest, EveryResponseGetsAFreshNonce) {
    auto first = table.serve("/index.html");
    auto second = table.serve("/index.html");
    ASSERT_TRUE(first.ok() && second.ok());
    const std::string a = capture(first->body, "nonce=\"([^\"]*)\"");
    const std::string b = capture(second->body, "nonce=\"([^\"]*)\"");
    EXPECT_NE(a, b);
    EXPECT_THAT(sources(*first, "style-src"), ElementsAre("'self'", "'unsafe-inline'", "'nonce-" + a + "'"));
    EXPECT_THAT(sources(*second, "style-src"), ElementsAre("'self'", "'unsafe-inline'", "'nonce-" + b + "'"));
}

TEST(AssetTableScriptNonce, ADocumentWithAScriptPlaceholderGetsItsOwnScriptNonce) {
    TestBundle files{{{"/index.html",
                       "<style nonce=\"__DRAVLEN_STYLE_NONCE__\"></style>"
                       "<script nonce=\"__DRAVLEN_SCRIPT_NONCE__\">go()</script>"
                       "<script nonce=\"__DRAVLEN_SCRIPT_NONCE__\">again()</script>"},
                      {"/app.js", "x"}}};
    AssetTable table(files.bundle(), kTestPolicy);
    auto r = table.serve("/");
    ASSERT_TRUE(r.ok());
    const std::string style = capture(r->body, "<style nonce=\"([^\"]*)\">");
    const std::string script = capture(r->body, "<script nonce=\"([^\"]*)\">go");
    EXPECT_EQ(capture(r->body, "<script nonce=\"([^\"]*)\">again"), script);
    EXPECT_NE(script, style);
    auto hash = csp_sha256_source(testing::bytes_of("x"));
    ASSERT_TRUE(hash.ok());
    EXPECT_THAT(sources(*r, "script-src"), ElementsAre("'self'", *hash, "'nonce-" + script + "'"));
    EXPECT_THAT(sources(*r, "style-src"), ElementsAre("'self'", "'unsafe-inline'", "'nonce-" + style + "'"));
}

TEST_F(AssetTableTest, ADocumentWithoutScriptPlaceholderGetsNoScriptNonce) {
    auto r = table.serve("/index.html");
    ASSERT_TRUE(r.ok());
    for (const auto& s : sources(*r, "script-src")) EXPECT_THAT(s, Not(HasSubstr("nonce"))) << s;
}

TEST(AssetTableDamage, DamagedOrMislabelledDataIsAnErrorNotAPage) {
    TestBundle files{{{"/index.html", std::string(kPage)}}};
    EmbeddedAsset& asset = files.assets().front();
    const EmbeddedAsset good = asset;

    asset.brotli = good.brotli.first(good.brotli.size() / 2);
    EXPECT_FALSE(AssetTable(files.bundle(), kTestPolicy).serve("/index.html").ok());

    asset = good;
    asset.size = good.size - 1;
    EXPECT_FALSE(AssetTable(files.bundle(), kTestPolicy).serve("/index.html").ok());

    asset = good;
    asset.size = good.size + 1;
    EXPECT_FALSE(AssetTable(files.bundle(), kTestPolicy).serve("/index.html").ok());

    asset = good;
    asset.brotli = {};
    EXPECT_FALSE(AssetTable(files.bundle(), kTestPolicy).serve("/index.html").ok());
}

TEST(AssetTableEmpty, AnEmptyBundleServesNothing) {
    AssetTable table(AssetBundle{}, kTestPolicy);
    EXPECT_FALSE(table.serve("/").ok());
}

}  // namespace
}  // namespace dravlen::fw
