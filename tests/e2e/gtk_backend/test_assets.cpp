#include "tests/e2e/gtk_backend/test_assets.hpp"

#include "framework/core/assets/asset_table.hpp"
#include "framework/core/assets/fallback_assets.hpp"

namespace dravlen::e2e {

fw::Result<fw::gtk::AssetReply> serve_test_asset(std::string_view path) {
    static const fw::AssetTable table(fw::fallback_assets(), fw::local_asset_policy("http://ipc.invalid"));
    auto served = table.serve(path);
    if (!served) return fw::Error{served.error()};
    fw::gtk::AssetReply out;
    out.body = std::move(served->body);
    for (auto& [name, value] : served->headers) out.headers.emplace_back(name, value);
    return out;
}

}  // namespace dravlen::e2e
