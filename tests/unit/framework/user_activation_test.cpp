// How long a click on the top page counts, and what ends it.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "framework/core/app/user_activation.hpp"

namespace dravlen::fw {
namespace {

using std::chrono::milliseconds;
using Clock = UserActivations::Clock;

TEST(UserActivations, TheTopPagesLatestClickCountsOnceWhileFresh) {
    const Clock::time_point t0{std::chrono::hours(1)};
    const auto fresh = UserActivations::kFresh;
    struct Case {
        const char* what;
        std::vector<std::pair<NavigationFrame, milliseconds>> clicks;  // where, when after t0
        milliseconds asked;
        bool counts;
    } cases[] = {
        {"nothing yet", {}, milliseconds(0), false},
        {"just now", {{NavigationFrame::Main, milliseconds(0)}}, milliseconds(10), true},
        {"at the limit", {{NavigationFrame::Main, milliseconds(0)}}, fresh, true},
        {"too long ago", {{NavigationFrame::Main, milliseconds(0)}}, fresh + milliseconds(1), false},
        {"a frame's click came later", {{NavigationFrame::Main, milliseconds(0)}, {NavigationFrame::Sub, milliseconds(5)}},
         milliseconds(10), false},
        {"an unnamed frame's click came later",
         {{NavigationFrame::Main, milliseconds(0)}, {NavigationFrame::Unknown, milliseconds(5)}}, milliseconds(10), false},
        {"the top page's came later", {{NavigationFrame::Sub, milliseconds(0)}, {NavigationFrame::Main, milliseconds(5)}},
         milliseconds(10), true},
        {"the latest of two counts", {{NavigationFrame::Main, milliseconds(0)}, {NavigationFrame::Main, fresh}},
         fresh + milliseconds(10), true},
        {"the clock went back", {{NavigationFrame::Main, milliseconds(100)}}, milliseconds(0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserActivations activations;
        for (const auto& [frame, after] : c.clicks) activations.note(frame, t0 + after);
        EXPECT_EQ(activations.take_top_page(t0 + c.asked), c.counts);
        EXPECT_FALSE(activations.take_top_page(t0 + c.asked)) << "a click counted twice";
    }
}

}  // namespace
}  // namespace dravlen::fw
