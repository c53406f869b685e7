// What the bridge does before a command body runs, against hostile callers: the top-frame rule of
// the local capability, the rights check on the envelope before any argument is parsed, the cap on
// calls waiting per page, answers and their release on the event-loop thread, and events reaching
// exactly the frames granted the listen permission, however many frames before them went away.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "framework/backends/fake/fake_frame.hpp"
#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

constexpr const char* kLocalPage = "dravlen-app://app.invalid/index.html";
// The kRemote capability names this origin, and kRemoteCn names the one below it. No capability
// names kForeign, so calls from there show what a page without rights gets.
constexpr const char* kWorkbench = "https://wb.example/app";
constexpr const char* kOtherRegion = "https://cn.example/app";
constexpr const char* kForeign = "https://ads.example/frame";

constexpr const char* kLocal = R"({"identifier":"local","windows":["main"],"local":true,
    "permissions":["allow-local-cmd"]})";
constexpr const char* kRemote = R"({"identifier":"remote","windows":["main"],"local":false,
    "remote":{"urls":["https://wb.example"]},
    "permissions":["allow-remote-cmd","allow-slow","allow-never","allow-throws-later","event:allow-listen"]})";
// Grants listening and nothing else, which is enough for the event:poll calls made from
// kOtherRegion below.
constexpr const char* kRemoteCn = R"({"identifier":"remote-cn","windows":["main"],"local":false,
    "remote":{"urls":["https://cn.example"]},"permissions":["event:allow-listen"]})";

// Records on which thread the reply was let go.
struct ReleaseProbe {
    explicit ReleaseProbe(std::atomic<int>* off_main, std::thread::id main) : off_main_(off_main), main_(main) {}
    // Runs when the last owner of the probe lets go. The reply callback holds the probe, so this
    // is the moment the callback itself is destroyed, which may be later than the answer and on
    // another thread.
    ~ReleaseProbe() {
        if (std::this_thread::get_id() != main_) off_main_->fetch_add(1);
    }
    std::atomic<int>* off_main_;
    std::thread::id main_;
};

// One app with one window, "main", driven from the test's own thread. Calls go in through the
// window's sink as a backend would report them, and answers come back only while the test runs the
// platform's loop. The commands cover each way a call can end: answered at once, answered from a
// worker, left open, or dropped by a job that throws.
class BridgeGuard : public ::testing::Test {
protected:
    void SetUp() override {
        AppBuilder builder;
        builder.command("local_cmd", [](CommandContext&) -> Result<Json> { return Json("local"); })
            .command("remote_cmd", [](CommandContext& ctx) -> Result<Json> { return ctx.call.args; })
            .async_command("slow", [](CommandContext& ctx, Responder r) {
                // The job holds its own copy of the responder, so resolve is called on a worker
                // thread. The answer still has to be delivered on the loop thread.
                ctx.app.spawn_blocking([r] { r.resolve(Json("slow")); });
            })
            .async_command("never", [this](CommandContext&, Responder r) { held.push_back(std::move(r)); })
            .async_command("throws_later", [](CommandContext& ctx, Responder r) {
                // The responder is captured but never resolved. It goes away with the failed job,
                // and the caller hears "the call was dropped" instead of waiting for good.
                ctx.app.spawn_blocking([r] { throw std::runtime_error("job failed"); });
            });
        AppContext ctx;
        ctx.package.identifier = "com.example.test";
        ctx.asset_scheme = "dravlen-app";
        ctx.asset_host = "app.invalid";
        ctx.capabilities = {kLocal, kRemote, kRemoteCn};
        ctx.assets = [](std::string_view path) -> Result<AssetResponse> {
            if (path != "/index.html") return Error{"no such asset"};
            return AssetResponse{"<p>local</p>", "text/html", {}};
        };
        auto built = builder.build(platform, ctx);
        ASSERT_TRUE(built.ok()) << built.error();
        app = std::move(*built);
        WindowOptions main;
        main.attrs.label = "main";
        ASSERT_TRUE(app->create_window(std::move(main)).ok());
    }

    // Starts a call as the window's backend reports it; the answer lands in the returned slot on
    // the loop thread. Without `args_text` the message is the envelope alone.
    std::shared_ptr<std::optional<Result<Json>>> start(const std::string& command, const std::string& frame,
                                                       bool main_frame, std::optional<std::string> args_text = {}) {
        // Shared between the caller and the reply callback, because the answer may come long after
        // start() has returned. An empty slot means the call is still waiting.
        auto slot = std::make_shared<std::optional<Result<Json>>>();
        // The envelope is one line of JSON and the arguments follow after a newline, for example
        // {"command":"remote_cmd"}, then {"count":3}. Keeping them apart lets the bridge judge the
        // command before it parses the rest. An empty args_text still adds the newline, while a
        // missing one does not.
        std::string message = Json{{"command", command}}.dump();
        if (args_text) message += "\n" + *args_text;
        auto probe = std::make_shared<ReleaseProbe>(&released_off_main, std::this_thread::get_id());
        platform.window("main")->sink.on_invoke(
            BridgeCall{frame, main_frame, message}, BridgeReply([slot, probe, this](BridgeAnswer r) {
                // Counted here instead of asserted, so a test can make many calls and check the
                // total once at the end.
                if (std::this_thread::get_id() != loop_thread) ++answered_off_main;
                *slot = r ? Result<Json>(Json::parse(*r)) : Result<Json>(Error{r.error()});
            }));
        return slot;
    }

    // Runs the loop until the answer is in. A command that leaves its call open must go through
    // start() instead, unless a refusal is expected; "no answer" is the error when the loop stops
    // with the slot still empty.
    Result<Json> call(const std::string& command, const std::string& frame, bool main_frame = true,
                      std::optional<std::string> args_text = {}) {
        auto slot = start(command, frame, main_frame, std::move(args_text));
        platform.run_until([&] { return slot->has_value(); });
        return slot->has_value() ? std::move(**slot) : Result<Json>(Error{"no answer"});
    }

    fake::FakePlatform platform;
    std::unique_ptr<App> app;
    // Responders of the "never" command. A call stays open as long as its entry is here: resolving
    // the entry answers the call, and erasing it makes the call fail as dropped.
    std::vector<Responder> held;
    // Taken when the fixture is built, on the thread that also runs the test body and with it the
    // loop.
    std::thread::id loop_thread = std::this_thread::get_id();
    std::atomic<int> answered_off_main{0};
    std::atomic<int> released_off_main{0};
};

TEST_F(BridgeGuard, TheLocalCapabilityBelongsToTheTopFrameOnly) {
    EXPECT_TRUE(call("local_cmd", kLocalPage, true).ok());
    auto framed = call("local_cmd", kLocalPage, false);
    ASSERT_FALSE(framed.ok());
    // The same command from the same address passed a line earlier, so only the main_frame flag
    // can have caused this refusal.
    EXPECT_EQ(framed.error(), "command local_cmd not allowed for this page");
    // Remote capabilities follow the frame's own address, framed or not.
    EXPECT_TRUE(call("remote_cmd", kWorkbench, false).ok());
    EXPECT_FALSE(call("remote_cmd", kForeign, false).ok());
    EXPECT_FALSE(call("remote_cmd", kForeign, true).ok());
}

TEST_F(BridgeGuard, AssetsAreServedOnTheOneLocalOriginOnly) {
    WindowSink& sink = platform.window("main")->sink;
    // The asset handler accepts nothing but "/index.html", so this passes only if the query and
    // fragment are cut off before the handler is asked.
    auto served = sink.on_asset_request("dravlen-app://app.invalid/index.html?pick=1#x");
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->body, "<p>local</p>");
    // The missing.html address has the right origin and fails in the handler. The others are not
    // on the local origin at all.
    for (const char* url : {"dravlen-app://other.invalid/index.html", "dravlen-app:///index.html",
                            "https://app.invalid/index.html", "dravlen-app://app.invalid/missing.html", "not a url"}) {
        EXPECT_FALSE(sink.on_asset_request(url).ok()) << url;
    }
}

TEST_F(BridgeGuard, RightsAreCheckedBeforeTheArgumentsAreRead) {
    // 6 + 1,048,560 + 2 = 1,048,568 bytes, 8 short of 1 MiB. Without its last two characters it is
    // unfinished JSON that is still under the cap, and doubled it is over. The envelope line would
    // push the shorter text past 1 MiB, yet those cases expect the rights or parse answer, so the
    // envelope must not count against the cap.
    std::string huge = "{\"x\":\"" + std::string(1024 * 1024 - 16, 'a') + "\"}";
    struct Case {
        const char* frame;
        std::string args;
        std::string answer;  // a result's JSON text, or the start of an error
        bool ok;
    } cases[] = {
        // Refused on the envelope: broken or huge arguments never get as far as a parse error.
        {kForeign, "{\"count\":", "command remote_cmd not allowed for this page", false},
        {kForeign, huge.substr(0, huge.size() - 2), "command remote_cmd not allowed for this page", false},
        {kForeign, huge + huge, "invalid bridge request: larger than 1 MiB", false},
        {kWorkbench, "{\"count\":", "invalid arguments for command remote_cmd: not JSON", false},
        {kWorkbench, huge.substr(0, huge.size() - 2), "invalid arguments for command remote_cmd: not JSON", false},
        {kWorkbench, "[1]", "invalid arguments for command remote_cmd: expected a JSON object", false},
        {kWorkbench, huge + huge, "invalid bridge request: larger than 1 MiB", false},
        {kWorkbench, "{\"count\":3}", "{\"count\":3}", true},
        {kWorkbench, "", "{}", true},
        {kWorkbench, "null", "{}", true},
    };
    // The table fixes the order of the checks: size, then rights, then parsing. An oversized
    // message gets the size answer even from a page without rights, and broken JSON is reported
    // only to a page that may run the command. Empty and null arguments both reach the command as
    // an empty object.
    for (const auto& c : cases) {
        auto r = call("remote_cmd", c.frame, true, c.args);
        ASSERT_EQ(r.ok(), c.ok) << c.args.substr(0, 40);
        EXPECT_EQ(r.ok() ? r->dump() : r.error(), c.answer) << c.args.substr(0, 40);
    }
}

TEST_F(BridgeGuard, APageHasAtMostSixteenCallsWaiting) {
    std::vector<std::shared_ptr<std::optional<Result<Json>>>> waiting;
    // Uses up every place of the page. Each call is accepted and stays open, because its responder
    // sits in held.
    for (size_t i = 0; i < App::kMaxPendingCalls; ++i) waiting.push_back(start("never", kWorkbench, true));
    for (const auto& w : waiting) EXPECT_FALSE(w->has_value());

    // Path and frame both differ from the waiting calls, so the refusal shows that the count goes
    // by origin. call() is usable with "never" here because the refusal comes at once.
    auto over = call("never", "https://wb.example/other/path", false);
    ASSERT_FALSE(over.ok()) << "another frame of the same origin shares the cap";
    EXPECT_NE(over.error().find("too many calls waiting"), std::string::npos) << over.error();
    EXPECT_TRUE(call("local_cmd", kLocalPage).ok()) << "other pages keep their own cap";

    held.front().resolve(Json(1));
    // The answer reaches the page through the loop, so the queue is emptied before the slot is
    // read.
    platform.drain();
    ASSERT_TRUE(waiting.front()->has_value());
    EXPECT_TRUE(call("remote_cmd", kWorkbench).ok()) << "an answered call frees its place";
    // The first call already has its result, so the drop error is checked on the last one below.
    held.clear();  // dropped: every waiting call hears so
    platform.drain();
    for (const auto& w : waiting) {
        ASSERT_TRUE(w->has_value());
    }
    EXPECT_EQ(waiting.back()->value().error(), "the call was dropped");
    EXPECT_TRUE(call("remote_cmd", kWorkbench).ok());
}

TEST_F(BridgeGuard, AnswersAndTheirReleaseHappenOnTheLoopThread) {
    // Whether the worker or the loop lets go of a reply last depends on timing, so the round is
    // repeated to give a wrong order many chances to show.
    for (int i = 0; i < 50; ++i) {
        auto slow = call("slow", kWorkbench);
        ASSERT_TRUE(slow.ok()) << slow.error();
        auto thrown = call("throws_later", kWorkbench);
        ASSERT_FALSE(thrown.ok());
        EXPECT_EQ(thrown.error(), "the call was dropped");
    }
    // Replies that are already answered may still be queued for release. The counters are read
    // only after those have run.
    platform.drain();
    EXPECT_EQ(answered_off_main.load(), 0);
    EXPECT_EQ(released_off_main.load(), 0) << "a reply was let go on a worker thread";
}

TEST_F(BridgeGuard, EventsReachEveryGrantedFrameAndNoOther) {
    // The first wait only learns where the stream stands.
    auto start_of = call("event:poll", kOtherRegion, false);
    ASSERT_TRUE(start_of.ok()) << start_of.error();
    // A poll without "after" is answered at once with the current position and no events. Later
    // polls pass that number back to ask for whatever came after it.
    uint64_t seq = (*start_of)["seq"].get<uint64_t>();
    EXPECT_TRUE((*start_of)["events"].empty());

    // These two go through start() because a granted poll with nothing new stays open, and call()
    // would sit waiting for it.
    auto framed_region = start("event:poll", kOtherRegion, false, "{\"after\":" + std::to_string(seq) + "}");
    auto top = start("event:poll", kWorkbench, true, "{\"after\":" + std::to_string(seq) + "}");
    auto foreign = call("event:poll", kForeign, false, "{\"after\":" + std::to_string(seq) + "}");
    // Refused on two counts: the local capability does not cover framed pages, and it does not
    // grant listening either.
    auto framed_local = call("event:poll", kLocalPage, false, "{}");
    EXPECT_FALSE(foreign.ok());
    EXPECT_FALSE(framed_local.ok());
    EXPECT_FALSE(framed_region->has_value()) << "nothing emitted yet: the frame waits";

    app->emit("desktop://tray-status", Json("busy"));
    platform.drain();
    for (const auto& slot : {framed_region, top}) {
        ASSERT_TRUE(slot->has_value() && slot->value().ok());
        const Json& batch = slot->value().value();
        // One event moves the position by one, and both frames get the same batch, so a delivery
        // to one frame does not use the event up for the other.
        EXPECT_EQ(batch["seq"], seq + 1);
        ASSERT_EQ(batch["events"].size(), 1u);
        EXPECT_EQ(batch["events"][0]["event"], "desktop://tray-status");
        EXPECT_EQ(batch["events"][0]["payload"], "busy");
    }
    // Emitted while a frame was between two waits: the next wait collects it at once.
    app->emit("desktop://deep-link", Json("dravlen://x"));
    // Asking after seq + 1 skips "busy", which this frame already has, and returns only the event
    // at seq + 2.
    auto later = call("event:poll", kOtherRegion, false, "{\"after\":" + std::to_string(seq + 1) + "}");
    ASSERT_TRUE(later.ok());
    ASSERT_EQ((*later)["events"].size(), 1u);
    EXPECT_EQ((*later)["events"][0]["payload"], "dravlen://x");
    // A negative position is refused as an error and not taken as a request for the whole stream.
    EXPECT_FALSE(call("event:poll", kOtherRegion, false, "{\"after\":-1}").ok());
}

TEST_F(BridgeGuard, FramesThatWentAwayNeverKeepALiveFrameFromItsEvents) {
    // A page reloaded over and over between two events: each document listened, and its wait
    // stays behind when it goes, since the engine tells the shell nothing of that.
    for (size_t i = 0; i < 2 * PageEventQueue::kMaxWaitingPolls + 1; ++i) {
        fake::FakeFrame gone(platform, *platform.window("main"), kWorkbench);
        gone.listen("desktop://tray-status");
        // The frame must really be waiting before it is destroyed at the end of the round, or it
        // would leave no poll behind.
        ASSERT_TRUE(platform.run_until([&] { return gone.waiting(); })) << i;
    }
    fake::FakeFrame live(platform, *platform.window("main"), kWorkbench);
    fake::FakeFrame framed(platform, *platform.window("main"), kOtherRegion, false);
    fake::FakeFrame foreign(platform, *platform.window("main"), kForeign, false);
    for (auto* f : {&live, &framed, &foreign}) f->listen("desktop://tray-status");
    // The foreign frame never gets as far as waiting, so it is ready once its single refusal has
    // arrived.
    ASSERT_TRUE(
        platform.run_until([&] { return live.waiting() && framed.waiting() && foreign.listen_answers.size() == 1; }));
    ASSERT_FALSE(foreign.listen_answers[0].ok());
    EXPECT_EQ(foreign.listen_answers[0].error(), "command event:listen not allowed for this page");

    app->emit("desktop://tray-status", Json("busy"));
    app->emit("desktop://deep-link", Json("dravlen://x"));  // listened to by nobody here
    ASSERT_TRUE(platform.run_until([&] { return live.heard.size() == 1 && framed.heard.size() == 1; }));
    // Lets late deliveries arrive before the exact counts below, so a repeated event or the
    // deep-link event nobody asked for would be caught.
    platform.drain();
    for (auto* f : {&live, &framed}) {
        ASSERT_EQ(f->heard.size(), 1u);
        EXPECT_EQ(f->heard[0].event, "desktop://tray-status");
        EXPECT_EQ(f->heard[0].payload, "busy");
        EXPECT_TRUE(f->waiting()) << "and it waits again";
    }
    EXPECT_TRUE(foreign.heard.empty());
}

}  // namespace
}  // namespace dravlen::fw
