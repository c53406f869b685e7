// The page the program really embeds, against the files in fallback/.

#include <array>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <dravlen/local_page.hpp>

#include "framework/core/assets/asset_table.hpp"
#include "framework/core/assets/content_security_policy.hpp"

namespace dravlen::fw {
namespace {

const std::string kTestPolicy = local_asset_policy("http://ipc.invalid");

using ::testing::ElementsAre;

std::string read_source_file(const std::string& relative) {
    std::ifstream in(std::string(DRAVLEN_SOURCE_DIR) + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << relative;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Computed here from the file itself, apart from the build's packing code.
std::string independent_hash_source(const std::string& bytes) {
    EXPECT_GE(sodium_init(), 0);
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

TEST(FallbackAssets, HoldsExactlyThePageAndItsScriptWithTheScriptsHash) {
    const AssetBundle bundle = shell::local_page_assets();
    ASSERT_EQ(bundle.assets.size(), 2u);
    EXPECT_EQ(bundle.assets[0].path, "/index.html");
    EXPECT_EQ(bundle.assets[1].path, "/app.js");
    EXPECT_THAT(std::vector<std::string_view>(bundle.script_hashes.begin(), bundle.script_hashes.end()),
                ElementsAre(independent_hash_source(read_source_file("fallback/app.js"))));
}

TEST(FallbackAssets, ServesTheScriptAsWritten) {
    auto r = AssetTable(shell::local_page_assets(), kTestPolicy).serve("/app.js");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->body, read_source_file("fallback/app.js"));
    EXPECT_EQ(r->content_type, "text/javascript; charset=utf-8");
}

TEST(FallbackAssets, ServesThePageWithItsStyleNonceInThePolicy) {
    auto r = AssetTable(shell::local_page_assets(), kTestPolicy).serve("/index.html");
    ASSERT_TRUE(r.ok()) << r.error();

    std::smatch m;
    ASSERT_TRUE(std::regex_search(r->body, m, std::regex("<style nonce=\"([A-Za-z0-9+/=]+)\"")));
    const std::string nonce = m[1].str();

    std::string expected = read_source_file("fallback/index.html");
    for (auto at = expected.find(kStyleNoncePlaceholder); at != std::string::npos;
         at = expected.find(kStyleNoncePlaceholder, at)) {
        expected.replace(at, kStyleNoncePlaceholder.size(), nonce);
    }
    EXPECT_EQ(r->body, expected);

    const auto policy = ContentSecurityPolicy::parse(r->headers.at("Content-Security-Policy"));
    ASSERT_NE(policy.find("script-src"), nullptr);
    ASSERT_NE(policy.find("style-src"), nullptr);
    EXPECT_THAT(policy.find("script-src")->sources,
                ElementsAre("'self'", independent_hash_source(read_source_file("fallback/app.js"))));
    EXPECT_THAT(policy.find("style-src")->sources, ElementsAre("'self'", "'unsafe-inline'", "'nonce-" + nonce + "'"));
    EXPECT_EQ(r->content_type, "text/html; charset=utf-8");
}

}  // namespace
}  // namespace dravlen::fw
