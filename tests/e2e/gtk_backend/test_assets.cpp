/*
 * Answers a path from one asset table, which is built from the fallback assets on the first call
 * and then reused.
 */
#include "tests/e2e/gtk_backend/test_assets.hpp"

#include "framework/core/assets/asset_table.hpp"
#include "framework/core/assets/fallback_assets.hpp"

namespace dravlen::e2e {

fw::Result<fw::AssetResponse> serve_test_asset(std::string_view path) {
    static const fw::AssetTable table(fw::fallback_assets(), fw::local_asset_policy("http://ipc.invalid"));
    return table.serve(path);
}

}  // namespace dravlen::e2e
