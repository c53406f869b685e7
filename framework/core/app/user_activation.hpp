#pragma once
// Where the user's clicks and key presses went, per window. The web engine counts a click inside
// any frame as the user's gesture, also in a foreign frame the workbench embeds; what the user did
// in the top page's own document is what may launch a desktop program (a mail or phone handler).

#include <chrono>
#include <optional>

#include "framework/core/platform/platform.hpp"

namespace dravlen::fw {

class UserActivations {
public:
    using Clock = std::chrono::steady_clock;
    // How long a click on the top page counts, as long as browsers keep a click's activation.
    static constexpr std::chrono::milliseconds kFresh{5000};

    // One click or key press of the user, in the top page's document (Main) or in a frame
    // (anything else). A frame's activation ends the top page's: it came later.
    void note(NavigationFrame frame, Clock::time_point at);

    // True when the user's latest activation in the window was on the top page, at most kFresh
    // before `now`, and has not yet been used; it is used up, so one click launches one handler.
    bool take_top_page(Clock::time_point now);

private:
    std::optional<Clock::time_point> top_page_;
};

}  // namespace dravlen::fw
