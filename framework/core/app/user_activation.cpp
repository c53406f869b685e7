#include "framework/core/app/user_activation.hpp"

namespace dravlen::fw {

void UserActivations::note(NavigationFrame frame, Clock::time_point at) {
    if (frame == NavigationFrame::Main) {
        top_page_ = at;
    } else {
        top_page_.reset();
    }
}

bool UserActivations::take_top_page(Clock::time_point now) {
    if (!top_page_) return false;
    // A clock that went backwards says nothing about how recent the click was.
    bool fresh = now >= *top_page_ && now - *top_page_ <= kFresh;
    top_page_.reset();
    return fresh;
}

}  // namespace dravlen::fw
