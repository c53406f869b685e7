#pragma once
// Builds an asset bundle from in-test files through the same packing code the build uses.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/assets/embedded_asset.hpp"
#include "framework/core/assets/local_asset_policy.hpp"
#include "framework/tools/asset_gen/asset_pack.hpp"

namespace dravlen::fw {
// The policy the product configures, with its bridge origin.
inline const std::string kTestPolicy = local_asset_policy("http://ipc.invalid");
}  // namespace dravlen::fw

namespace dravlen::fw::testing {

// A CSP nonce: 24 characters of standard base64 (18 random bytes, no padding). Spelled out rather
// than a regular expression, which GoogleTest supports only in part where there is no POSIX regex.
inline bool is_csp_nonce(std::string_view text) {
    if (text.size() != 24) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

inline std::span<const unsigned char> bytes_of(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

class TestBundle {
public:
    explicit TestBundle(std::vector<std::pair<std::string, std::string>> files) {
        for (auto& [path, text] : files) {
            auto packed = asset_gen::pack_asset(path, bytes_of(text));
            EXPECT_TRUE(packed.ok()) << path;
            if (packed) packed_.push_back(std::move(packed).value());
        }
        for (const auto& p : packed_) {
            assets_.push_back({p.path, p.content_type, p.brotli, p.size});
            if (p.script_hash) hashes_.push_back(*p.script_hash);
        }
    }
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;

    AssetBundle bundle() const { return {assets_, hashes_}; }
    std::vector<EmbeddedAsset>& assets() { return assets_; }

private:
    std::vector<asset_gen::PackedAsset> packed_;
    std::vector<EmbeddedAsset> assets_;
    std::vector<std::string_view> hashes_;
};

}  // namespace dravlen::fw::testing
