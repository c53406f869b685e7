/*
 * Serves the test pages from one asset table, built with its policy on the first request and kept
 * for later ones.
 */
#include "tests/e2e/gtk_backend/test_assets.hpp"

#include <gtk_backend/test_pages.hpp>

#include "framework/core/assets/asset_table.hpp"

namespace dravlen::e2e {

fw::Result<fw::AssetResponse> serve_test_asset(std::string_view path) {
    static const fw::AssetTable table(test_pages(), fw::local_asset_policy("http://ipc.invalid"));
    return table.serve(path);
}

}  // namespace dravlen::e2e
