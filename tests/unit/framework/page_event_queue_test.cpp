// The queue pages collect events from: what a wait is answered with and when, in which order, and
// what happens at its two bounds (events kept for frames between waits, waits open per window).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/events/page_event_queue.hpp"

namespace dravlen::fw {
namespace {

using Slot = std::shared_ptr<std::optional<Result<Json>>>;

// One poll of a frame in `window`; its answer, once given, lands in the returned slot.
Slot poll(PageEventQueue& q, const std::string& window, const Json& args) {
    auto slot = std::make_shared<std::optional<Result<Json>>>();
    q.poll(window, args, Responder([slot](Result<Json> r) { *slot = std::move(r); }));
    return slot;
}

// The batch a poll was answered with; only after its answer was found to be one.
const Json& batch_of(const Slot& slot) { return slot->value().value(); }

Json after(std::uint64_t seq) { return Json{{"after", seq}}; }

std::vector<std::string> names(const Json& batch) {
    std::vector<std::string> out;
    for (const auto& e : batch.at("events")) out.push_back(e.at("event").get<std::string>());
    return out;
}

TEST(PageEventQueue, AWaitIsAnsweredAtOnceOnlyWhenThereIsSomethingToCollect) {
    PageEventQueue q;
    q.emit("a", Json(1));
    q.emit("b", Json(2));
    struct Case {
        const char* what;
        Json args;
        bool answered_at_once;
        std::vector<std::string> events;
    } cases[] = {
        {"first wait: only where the stream stands", Json::object(), true, {}},
        {"first wait, after null", Json{{"after", nullptr}}, true, {}},
        {"behind: what it missed, oldest first", after(0), true, {"a", "b"}},
        {"one behind", after(1), true, {"b"}},
        {"ahead of the stream: told where it stands", after(7), true, {}},
        {"up to date: waits", after(2), false, {}},
    };
    for (const auto& c : cases) {
        auto slot = poll(q, "main", c.args);
        ASSERT_EQ(slot->has_value(), c.answered_at_once) << c.what;
        if (!c.answered_at_once) continue;
        ASSERT_TRUE(slot->value().ok()) << c.what;
        EXPECT_EQ(batch_of(slot).at("seq"), 2u) << c.what;
        EXPECT_EQ(names(batch_of(slot)), c.events) << c.what;
    }
    EXPECT_EQ(q.waiting("main"), 1u);
}

TEST(PageEventQueue, AnAfterThatIsNotACountIsRefused) {
    PageEventQueue q;
    for (const Json& bad : {Json(-1), Json(1.5), Json("3"), Json::array(), Json(true)}) {
        auto slot = poll(q, "main", Json{{"after", bad}});
        ASSERT_TRUE(slot->has_value()) << bad.dump();
        ASSERT_FALSE(slot->value().ok()) << bad.dump();
        EXPECT_EQ(slot->value().error(), "invalid argument after for command event:poll: expected a count");
    }
    EXPECT_EQ(q.waiting("main"), 0u);
}

TEST(PageEventQueue, AnEmissionAnswersEveryWaitOfEveryWindowWithItsPayload) {
    PageEventQueue q;
    auto main1 = poll(q, "main", after(0));
    auto main2 = poll(q, "main", after(0));
    auto other = poll(q, "other", after(0));
    for (const auto& s : {main1, main2, other}) EXPECT_FALSE(s->has_value());

    q.emit("desktop://tray-status", Json("busy"));
    for (const auto& s : {main1, main2, other}) {
        ASSERT_TRUE(s->has_value() && s->value().ok());
        EXPECT_EQ(batch_of(s).dump(), R"({"seq":1,"events":[{"event":"desktop://tray-status","payload":"busy"}]})");
    }
    EXPECT_EQ(q.waiting("main") + q.waiting("other"), 0u);

    // A frame between two waits collects what came meanwhile, in emission order.
    q.emit("x", Json{{"n", 2}});
    q.emit("y", Json::array({3}));
    auto next = poll(q, "main", after(1));
    ASSERT_TRUE(next->has_value());
    EXPECT_EQ(batch_of(next).dump(),
              R"({"seq":3,"events":[{"event":"x","payload":{"n":2}},{"event":"y","payload":[3]}]})");
}

TEST(PageEventQueue, AFrameThatWaitsAgainInsideItsAnswerWaitsForTheNextEmission) {
    std::vector<std::string> answers;
    PageEventQueue q;
    // Answers straight away, as a transport on the loop thread may, and waits again from inside.
    std::function<void()> wait = [&] {
        q.poll("main", after(q.seq()), Responder([&](Result<Json> r) {
                   answers.push_back(r ? r->dump() : r.error());
                   if (r && answers.size() < 10) wait();
               }));
    };
    wait();
    q.emit("a", Json(1));
    q.emit("b", Json(2));
    EXPECT_EQ(answers, (std::vector<std::string>{R"({"seq":1,"events":[{"event":"a","payload":1}]})",
                                                 R"({"seq":2,"events":[{"event":"b","payload":2}]})"}))
        << "one answer per emission, no more";
    EXPECT_EQ(q.waiting("main"), 1u);
    q.drop_waits();
}

TEST(PageEventQueue, AFrameFallenBehindGetsTheNewestEventsAndCanTellHowManyItLost) {
    constexpr size_t kKept = PageEventQueue::kKeptEvents;
    for (size_t emitted : {size_t{1}, kKept - 1, kKept, kKept + 1, 3 * kKept + 5}) {
        PageEventQueue q;
        for (size_t i = 1; i <= emitted; ++i) q.emit("e" + std::to_string(i), Json(i));
        const std::uint64_t seen = 0;  // the frame last collected before the first of them
        auto slot = poll(q, "main", after(seen));
        ASSERT_TRUE(slot->has_value() && slot->value().ok()) << emitted;
        const Json& batch = batch_of(slot);
        size_t got = batch.at("events").size();
        size_t lost = emitted > kKept ? emitted - kKept : 0;
        EXPECT_EQ(got, emitted - lost) << emitted;
        // The oldest went: what is left runs without a gap up to the newest.
        EXPECT_EQ(batch.at("events").front().at("payload"), lost + 1) << emitted;
        EXPECT_EQ(batch.at("events").back().at("payload"), emitted) << emitted;
        EXPECT_EQ(batch.at("seq").get<std::uint64_t>() - seen - got, lost) << "seq - after - events is what was lost";
    }
}

TEST(PageEventQueue, PastTheWaitBoundTheOldestWaitOfThatWindowIsAnsweredNeverTheNewRefused) {
    constexpr size_t kMax = PageEventQueue::kMaxWaitingPolls;
    for (size_t opened : {size_t{1}, kMax - 1, kMax, kMax + 1, 2 * kMax + 3}) {
        PageEventQueue q;
        q.emit("before", Json(0));
        auto elsewhere = poll(q, "other", after(1));
        std::vector<Slot> waits;
        for (size_t i = 0; i < opened; ++i) waits.push_back(poll(q, "main", after(1)));

        size_t let_go = opened > kMax ? opened - kMax : 0;
        EXPECT_EQ(q.waiting("main"), opened - let_go) << opened;
        EXPECT_EQ(q.waiting("other"), 1u) << "another window's waits are its own: " << opened;
        for (size_t i = 0; i < opened; ++i) {
            const auto& w = waits[i];
            if (i < let_go) {
                // Answered, not refused: a frame still there waits again and loses nothing.
                ASSERT_TRUE(w->has_value() && w->value().ok()) << opened << " #" << i;
                EXPECT_EQ(batch_of(w).dump(), R"({"seq":1,"events":[]})");
            } else {
                EXPECT_FALSE(w->has_value()) << opened << " #" << i;
            }
        }
        q.emit("after", Json(1));
        for (size_t i = let_go; i < opened; ++i) {
            ASSERT_TRUE(waits[i]->has_value()) << opened << " #" << i;
            EXPECT_EQ(names(batch_of(waits[i])), std::vector<std::string>{"after"});
        }
        ASSERT_TRUE(elsewhere->has_value());
        EXPECT_EQ(names(batch_of(elsewhere)), std::vector<std::string>{"after"});
    }
}

TEST(PageEventQueue, WaitsStillOpenAtTheEndHearTheyWereDropped) {
    std::vector<Slot> waits;
    {
        PageEventQueue q;
        waits.push_back(poll(q, "main", after(0)));
        waits.push_back(poll(q, "other", after(0)));
        q.drop_waits();
        EXPECT_EQ(q.waiting("main"), 0u);
        waits.push_back(poll(q, "main", after(0)));  // the queue goes with this one open
    }
    for (const auto& w : waits) {
        ASSERT_TRUE(w->has_value());
        ASSERT_FALSE(w->value().ok());
        EXPECT_EQ(w->value().error(), "the call was dropped");
    }
}

}  // namespace
}  // namespace dravlen::fw
