// The one answer-once type on a call's way back, and the move-only task that carries it across
// threads to the event loop.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/base/reply.hpp"
#include "framework/core/base/task.hpp"
#include "framework/core/bridge/invocation.hpp"

namespace dravlen::fw {
namespace {

using fake::FakePlatform;
using TextReply = Reply<Result<std::string>>;

// What a reply delivered, in order: the text, or "error: <text>".
struct Record {
    std::vector<std::string> got;
    TextReply reply() {
        return TextReply([this](Result<std::string> r) { got.push_back(r ? *r : "error: " + r.error()); });
    }
};

TEST(Reply, AnswersAtMostOnceAndSaysDroppedWhenLetGo) {
    const std::string dropped = std::string("error: ") + kCallDropped;
    struct Case {
        const char* name;
        std::function<void(Record&)> act;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"answered once", [](Record& r) { r.reply().answer(std::string("a")); }, {"a"}},
        {"second answer ignored",
         [](Record& r) {
             auto reply = r.reply();
             reply.answer(std::string("a"));
             reply.answer(Error{"b"});
             EXPECT_TRUE(reply.answered());
         },
         {"a"}},
        {"destroyed unanswered", [](Record& r) { auto reply = r.reply(); }, {dropped}},
        {"an explicit drop, then an answer", [](Record& r) {
             auto reply = r.reply();
             reply.drop();
             reply.answer(std::string("late"));
         }, {dropped}},
        {"moved-from is inert",
         [](Record& r) {
             auto first = r.reply();
             TextReply second = std::move(first);
             EXPECT_TRUE(first.answered());  // NOLINT(bugprone-use-after-move): that is the point
             first.answer(std::string("from the husk"));
             EXPECT_TRUE(r.got.empty());
             second.answer(std::string("b"));
         },
         {"b"}},
        {"assigning over a waiting reply drops it",
         [](Record& r) {
             auto held = r.reply();
             held = r.reply();
             EXPECT_EQ(r.got.size(), 1u);
             held.answer(std::string("c"));
         },
         {dropped, "c"}},
        {"an empty reply answers nobody", [](Record&) { TextReply empty; empty.answer(std::string("x")); }, {}},
    };
    for (const auto& c : cases) {
        Record record;
        c.act(record);
        EXPECT_EQ(record.got, c.expected) << c.name;
    }
}

TEST(Task, RunsWhatItOwnsAndAnUnrunTaskOnlyReleasesIt) {
    // A move-only capture rides along; the task runs it each time it is called, once here.
    auto owned = std::make_unique<int>(41);
    int seen = 0;
    Task task([p = std::move(owned), &seen] { seen = ++*p; });
    ASSERT_TRUE(task);
    Task moved = std::move(task);
    EXPECT_FALSE(task);  // NOLINT(bugprone-use-after-move): a moved-from task holds nothing
    moved();
    EXPECT_EQ(seen, 42);

    // Destroyed unrun: the captures go, the body never runs.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        Task never([token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Task, APlatformDestroyedBeforeItsLoopRanAQueuedReplySaysDroppedWithoutRunningIt) {
    std::vector<std::string> got;
    bool ran = false;
    {
        FakePlatform platform;
        TextReply reply([&got](Result<std::string> r) { got.push_back(r ? *r : r.error()); });
        platform.post_to_main([reply = std::move(reply), &ran]() mutable {
            ran = true;
            reply.answer(std::string("ran"));
        });
        EXPECT_TRUE(got.empty());
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(got, std::vector<std::string>{kCallDropped});
}

// A responder made on the loop thread, posting through the fake platform.
struct LoopReply {
    FakePlatform platform;
    std::thread::id loop = std::this_thread::get_id();
    std::vector<std::string> got;
    std::vector<std::thread::id> where;
    std::atomic<int> delivered{0};

    Responder responder() {
        return Responder(
            [this](Result<Json> r) {
                got.push_back(r ? r->dump() : "error: " + r.error());
                where.push_back(std::this_thread::get_id());
                ++delivered;
            },
            [this](Task task) { platform.post_to_main(std::move(task)); });
    }
    bool wait_for(int n) {
        return platform.run_until([&] { return delivered.load() >= n; }, 10000);
    }
};

TEST(Responder, AnAnswerOrADropFromAWorkerArrivesOnTheLoopThreadOnce) {
    {
        LoopReply loop;
        Responder responder = loop.responder();
        std::thread worker([copy = responder] {
            copy.resolve(Json(7));
            copy.reject("too late");
        });
        worker.join();
        EXPECT_TRUE(responder.answered());
        responder.reject("later still");
        EXPECT_TRUE(loop.got.empty()) << "answered on the worker, not on the loop";
        ASSERT_TRUE(loop.wait_for(1));
        loop.platform.drain();
        EXPECT_EQ(loop.got, std::vector<std::string>{"7"});
        EXPECT_EQ(loop.where, std::vector<std::thread::id>{loop.loop});
    }
    {
        // The last copy goes on a worker: the page still hears, on the loop thread.
        LoopReply loop;
        std::thread worker([moved = loop.responder()]() mutable { Responder last = std::move(moved); });
        worker.join();
        EXPECT_TRUE(loop.got.empty());
        ASSERT_TRUE(loop.wait_for(1));
        EXPECT_EQ(loop.got, std::vector<std::string>{std::string("error: ") + kCallDropped});
        EXPECT_EQ(loop.where, std::vector<std::thread::id>{loop.loop});
    }
}

}  // namespace
}  // namespace dravlen::fw
