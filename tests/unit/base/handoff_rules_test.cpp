/*
 * Checks the bounded list of hand-offs served at once, with plain numbers as peers. Admitting
 * returns the peer that had to go, or nothing while there is room; finishing frees a slot, and
 * taking all empties the list.
 */
#include "framework/core/base/handoff_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dravlen::fw {
namespace {

std::vector<int> live(const HandoffSlots<int>& slots) { return {slots.live().begin(), slots.live().end()}; }

TEST(HandoffSlots, ServesUpToTheBoundAndANewcomerDisplacesTheOldest) {
    HandoffSlots<int> slots;
    const int bound = static_cast<int>(kMaxHandoffsAtOnce);
    for (int peer = 1; peer <= bound; ++peer) EXPECT_EQ(slots.admit(peer), std::nullopt) << peer;
    // The list is full with 1 to bound, so each newcomer pushes out the oldest: first 1, then 2.
    EXPECT_EQ(slots.admit(bound + 1), 1);
    EXPECT_EQ(slots.admit(bound + 2), 2);
    std::vector<int> expected;
    for (int peer = 3; peer <= bound + 2; ++peer) expected.push_back(peer);
    EXPECT_EQ(live(slots), expected);
}

TEST(HandoffSlots, FinishedPeersFreeTheirSlotWhereverTheyStand) {
    HandoffSlots<int> slots;
    const int bound = static_cast<int>(kMaxHandoffsAtOnce);
    for (int peer = 1; peer <= bound; ++peer) (void)slots.admit(peer);
    // Frees a slot in the middle. The numbers 100, 101 and 1000 used below must lie above the
    // bound to be distinct from the first peers.
    EXPECT_TRUE(slots.finish(bound / 2));
    EXPECT_FALSE(slots.finish(bound / 2)) << "a peer ends once";
    EXPECT_FALSE(slots.finish(1000)) << "one that was never served";
    // The freed slot takes the newcomer without displacing anyone; the next one displaces peer 1.
    EXPECT_EQ(slots.admit(100), std::nullopt);
    EXPECT_EQ(slots.admit(101), 1);
    EXPECT_FALSE(slots.finish(1)) << "a displaced peer is no longer served";
    auto all = slots.take_all();
    EXPECT_EQ(all.size(), kMaxHandoffsAtOnce);
    EXPECT_EQ(all.back(), 101);
    EXPECT_TRUE(slots.live().empty());
}

}  // namespace
}  // namespace dravlen::fw
