#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/assets/asset_table.hpp"
#include "framework/core/assets/content_security_policy.hpp"
#include "framework/core/assets/csp_hash.hpp"
#include "framework/core/assets/local_asset_policy.hpp"
#include "tests/unit/assets/test_bundle.hpp"

namespace dravlen::fw {
namespace {

using ::testing::ElementsAre;
using testing::bytes_of;

TEST(LocalAssetPolicy, IsTheConfiguredTextWithTheBridgeOrigin) {
    EXPECT_EQ(kTestPolicy,
              "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "connect-src 'self' ipc: http://ipc.invalid https:");
}

TEST(CspHash, MatchesKnownDigestsInStandardBase64) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    for (const Case& c : {Case{"", "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"},
                          Case{"abc", "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"}}) {
        auto h = csp_sha256_source(bytes_of(c.input));
        ASSERT_TRUE(h.ok());
        EXPECT_EQ(*h, c.expected);
        EXPECT_EQ(h->size(), 53u);
    }
}

// The build records the hash through pack_asset; a one-byte change of the script must reach the
// policy of the page that loads it.
TEST(CspHash, OneChangedScriptByteChangesTheRecordedHashAndThePolicy) {
    const std::string page = "<style nonce=\"__DRAVLEN_STYLE_NONCE__\"></style>";
    testing::TestBundle before{{{"/index.html", page}, {"/app.js", "let a = 1;"}}};
    testing::TestBundle after{{{"/index.html", page}, {"/app.js", "let a = 2;"}}};
    ASSERT_EQ(before.bundle().script_hashes.size(), 1u);
    ASSERT_EQ(after.bundle().script_hashes.size(), 1u);
    EXPECT_NE(before.bundle().script_hashes[0], after.bundle().script_hashes[0]);
    // The known digest of the changed script (sha256sum | base64), not one the code under test made.
    EXPECT_EQ(after.bundle().script_hashes[0], "'sha256-5yyPedEDd3N1rLc8FBGnmhO44/FSKSVXrrWULzJJRO4='");

    auto served = AssetTable(after.bundle(), kTestPolicy).serve("/index.html");
    ASSERT_TRUE(served.ok());
    const std::string policy = served->headers.at("Content-Security-Policy");
    EXPECT_NE(policy.find(std::string(after.bundle().script_hashes[0])), std::string::npos);
    EXPECT_EQ(policy.find(std::string(before.bundle().script_hashes[0])), std::string::npos);
}

TEST(CspNonce, IsRandomBase64OfFixedLength) {
    auto a = random_csp_nonce();
    auto b = random_csp_nonce();
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_TRUE(testing::is_csp_nonce(*a)) << *a;
    EXPECT_NE(*a, *b);
}

TEST(ContentSecurityPolicy, ParsesAndWritesBackTheConfiguredText) {
    auto p = ContentSecurityPolicy::parse(kTestPolicy);
    EXPECT_EQ(p.text(), kTestPolicy);
    ASSERT_NE(p.find("connect-src"), nullptr);
    EXPECT_THAT(p.find("connect-src")->sources, ElementsAre("'self'", "ipc:", "http://ipc.invalid", "https:"));
}

TEST(ContentSecurityPolicy, ToleratesSpacingEmptyAndRepeatedDirectives) {
    auto p = ContentSecurityPolicy::parse("  Script-Src  'self'\t a ;; ;script-src b; img-src;");
    EXPECT_EQ(p.text(), "script-src 'self' a; img-src");
}

TEST(ContentSecurityPolicy, AddingToAMissingDirectiveKeepsWhatDefaultSrcAllowed) {
    auto p = ContentSecurityPolicy::parse("default-src 'self' data:; img-src *");
    p.add_source("script-src", "'sha256-x'");
    p.add_source("img-src", "blob:");
    EXPECT_EQ(p.text(), "default-src 'self' data:; img-src * blob:; script-src 'self' data: 'sha256-x'");

    auto bare = ContentSecurityPolicy::parse("");
    bare.add_source("style-src", "'nonce-n'");
    EXPECT_EQ(bare.text(), "style-src 'nonce-n'");
}

TEST(AssetPack, ChoosesContentTypeByExtensionAndRefusesTheRest) {
    struct Case {
        std::string_view name;
        std::string_view type;
    };
    for (const Case& c : {Case{"index.html", "text/html; charset=utf-8"},
                          Case{"/a/b.js", "text/javascript; charset=utf-8"}, Case{"s.css", "text/css; charset=utf-8"},
                          Case{"x.json", "application/json"}, Case{"i.svg", "image/svg+xml"}}) {
        auto t = asset_gen::content_type_for(c.name);
        ASSERT_TRUE(t.ok()) << c.name;
        EXPECT_EQ(*t, c.type);
    }
    for (std::string_view name : {"README", "app.exe", ".js", "page.html.bak"}) {
        EXPECT_FALSE(asset_gen::content_type_for(name).ok()) << name;
    }
}

TEST(AssetPack, HashesScriptsOnlyAndRefusesUnsafePaths) {
    auto js = asset_gen::pack_asset("/app.js", bytes_of("1"));
    auto html = asset_gen::pack_asset("/index.html", bytes_of("1"));
    ASSERT_TRUE(js.ok() && html.ok());
    EXPECT_TRUE(js->script_hash.has_value());
    EXPECT_FALSE(html->script_hash.has_value());
    for (std::string path : {"app.js", "/", "/../app.js", "/a b.js", "/a\".js", "/x\\y.js"}) {
        EXPECT_FALSE(asset_gen::pack_asset(path, bytes_of("1")).ok()) << path;
    }
}

TEST(AssetPack, GeneratedSourceListsEveryAssetAndHash) {
    std::vector<asset_gen::PackedAsset> packed;
    for (auto [path, text] : {std::pair{"/index.html", "<p>"}, std::pair{"/app.js", "1"}}) {
        auto p = asset_gen::pack_asset(path, bytes_of(text));
        ASSERT_TRUE(p.ok());
        packed.push_back(std::move(p).value());
    }
    const std::string source = asset_gen::write_source(packed, "example/page.hpp", "example::ui::page_assets");
    EXPECT_NE(source.find("#include \"example/page.hpp\"\n"), std::string::npos);
    EXPECT_NE(source.find("namespace example::ui {"), std::string::npos);
    EXPECT_NE(source.find("::dravlen::fw::AssetBundle page_assets() { return {kAssets, kScriptHashes}; }"),
              std::string::npos);
    EXPECT_NE(source.find("{\"/index.html\", \"text/html; charset=utf-8\", kAsset0, 3}"), std::string::npos);
    EXPECT_NE(source.find("{\"/app.js\", \"text/javascript; charset=utf-8\", kAsset1, 1}"), std::string::npos);
    EXPECT_NE(source.find("\"" + *packed[1].script_hash + "\""), std::string::npos);
}

}  // namespace
}  // namespace dravlen::fw
