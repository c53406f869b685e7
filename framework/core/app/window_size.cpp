/*
 * Two range checks with no platform call: one vets the floating-point sizes of a window to be
 * created and says what is wrong, the other answers yes or no for whole pixels.
 */
#include "framework/core/app/window_size.hpp"

#include <cmath>

namespace dravlen::fw {
namespace {

// Both bounds are inclusive, so 32767 passes and 32767.5 fails. NaN and infinities fail at
// isfinite.
bool extent_ok(double v, double least) { return std::isfinite(v) && v >= least && v <= kMaxWindowExtent; }

}  // namespace

Result<void> check_window_spec(const WindowSpec& spec) {
    // A size below one pixel rounds to nothing on screen.
    if (!extent_ok(spec.width, 1) || !extent_ok(spec.height, 1)) {
        return Error{"window size must be from 1 to " + std::to_string(kMaxWindowExtent) + " pixels"};
    }
    if (!extent_ok(spec.min_width, 0) || !extent_ok(spec.min_height, 0)) {
        return Error{"minimum window size must be from 0 to " + std::to_string(kMaxWindowExtent) + " pixels"};
    }
    return success();
}

bool window_size_allowed(uint32_t width, uint32_t height) {
    return width >= 1 && height >= 1 && width <= kMaxWindowExtent && height <= kMaxWindowExtent;
}

}  // namespace dravlen::fw
