// The bridge's dispatch on the fake platform: answers arrive once, on the event-loop thread, and a
// misbehaving command cannot take the loop down.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "framework/backends/fake/fake_platform.hpp"
#include "framework/core/app/app.hpp"
#include "framework/core/capabilities/registry.hpp"
#include "framework/core/events/event_hub.hpp"

namespace dravlen::fw {
namespace {

// The document grants a command by its name with hyphens for underscores: sync_cmd needs
// allow-sync-cmd here. not_granted is registered below but left out on purpose, because a table
// row expects its refusal. The window glob is narrow for the same reason: main and manager fall
// inside ma*, settings does not.
constexpr const char* kCapability = R"({"identifier":"all","windows":["ma*"],"local":true,
    "permissions":["allow-sync-cmd","allow-async-cmd","allow-throws","event:allow-listen"]})";

// Builds an app on the fake platform from four small commands. call() then sends one invocation
// through it and returns every answer that came back, so a test can count answers as well as read
// them.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        AppBuilder builder;
        builder.command("sync_cmd", [](CommandContext&) -> Result<Json> { return Json("sync"); })
            .async_command("async_cmd",
                           [](CommandContext& ctx, Responder responder) {
                               // The thread id is taken when the lambda is created, on the thread
                               // running the command, and compared inside the worker, so the
                               // answer is true only if spawn_blocking really changed threads. The
                               // responder is captured by copy because the handler returns without
                               // waiting for the worker.
                               ctx.app.spawn_blocking([responder, this_thread = std::this_thread::get_id()] {
                                   // Answering twice must deliver only the first answer.
                                   responder.resolve(Json(std::this_thread::get_id() != this_thread));
                                   // If this second answer got through, call() would return two
                                   // entries and the size check in the test would fail.
                                   responder.reject("late");
                               });
                           })
            .command("throws", [](CommandContext&) -> Result<Json> { throw std::runtime_error("boom"); })
            .command("not_granted", [](CommandContext&) -> Result<Json> { return Json(1); });
        AppContext ctx;
        ctx.package.identifier = "com.example.test";
        ctx.asset_scheme = "dravlen-app";
        ctx.asset_host = "app.invalid";
        ctx.capabilities = {kCapability};
        auto built = builder.build(platform, ctx);
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on to
        // use a null app.
        ASSERT_TRUE(built.ok()) << built.error();
        app = std::move(*built);
    }

    // Every command gets the same event argument. Only event:listen has a use for it; the commands
    // registered in SetUp ignore their arguments.
    std::vector<Result<Json>> call(const std::string& command, std::string window = "main") {
        std::vector<Result<Json>> answers;
        std::thread::id answered_on;
        // The callback holds references to answers and answered_on, so both are declared before
        // the invocation and live on through the waiting below.
        app->invoke(Invocation{command, {{"event", "desktop://x"}}, std::move(window), "dravlen-app://app.invalid/index.html", true},
                    [&](Result<Json> r) {
                        answered_on = std::this_thread::get_id();
                        answers.push_back(std::move(r));
                    });
        // Waiting stops at the first answer, which alone would miss a second one. Draining then
        // runs what is still queued, so a wrongly delivered late answer lands in the vector too.
        platform.run_until([&] { return !answers.empty(); });
        platform.drain();
        // With no answer there is no thread to compare; the empty vector goes back and the
        // caller's size check reports it.
        if (!answers.empty()) {
            // The loop is driven from the thread that runs call(), so even the answer a worker
            // produced has to come back to this thread.
            EXPECT_EQ(answered_on, std::this_thread::get_id());
        }
        return answers;
    }

    // Declared before app because members are destroyed in reverse order: the app goes first,
    // while the platform it was built on still exists.
    fake::FakePlatform platform;
    std::unique_ptr<App> app;
};

// Each call is answered exactly once, with the command's own answer or the refusal's text.
TEST_F(Bridge, EachCallGetsItsOneAnswer) {
    struct Case {
        const char* what;
        const char* command;
        const char* window;
        std::optional<Json> value;  // nullopt: refused with `error`; null: any successful answer
        const char* error;
    };
    // The refusal texts tell two failures apart: not_granted exists but lacks a permission, while
    // nope was never registered. The pair settings and manager runs the same command and differs
    // only in the window label, so the glob alone decides.
    const Case cases[] = {
        {"a command on the loop", "sync_cmd", "main", Json("sync"), ""},
        {"an async command answers from a worker, once", "async_cmd", "main", Json(true), ""},
        {"a command that throws", "throws", "main", std::nullopt, "boom"},
        {"a command no capability grants", "not_granted", "main", std::nullopt,
         "command not_granted not allowed for this page"},
        {"a window outside the glob ma*", "sync_cmd", "settings", std::nullopt,
         "command sync_cmd not allowed for this page"},
        {"a window inside the glob", "sync_cmd", "manager", Json("sync"), ""},
        {"an unknown command", "nope", "main", std::nullopt, "unknown command: nope"},
        {"a framework command granted by its own permission (a listener id)", "event:listen", "main", Json(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto answers = call(c.command, c.window);
        // This has to be fatal, since the lines below index answers[0].
        ASSERT_EQ(answers.size(), 1u);
        // The order of the branches matters: an empty optional means refusal and must be ruled out
        // before c.value is dereferenced to look for JSON null.
        if (!c.value) {
            ASSERT_FALSE(answers[0].ok());
            EXPECT_EQ(answers[0].error(), c.error);
        } else if (c.value->is_null()) {
            EXPECT_TRUE(answers[0].ok()) << answers[0].error();
        } else {
            ASSERT_TRUE(answers[0].ok()) << answers[0].error();
            EXPECT_EQ(*answers[0], *c.value);
        }
    }
}

// Checks the two matchers separately. Window globs compare plain text, while remote patterns
// compare the parts of an address, so equal text is not enough there: the data: row has identical
// pattern and page and still must not match.
TEST(Capabilities, GlobAndRemotePatterns) {
    // A star may stand for nothing, so * matches the empty text, while a question mark takes
    // exactly one character, as in m?in and main. The row with four stars can never match, as the
    // text has no b, and a matcher that tries every split would do a great deal of work to find
    // that out.
    struct Glob {
        const char* pattern;
        const char* text;
        bool match;
    } globs[] = {{"main", "main", true},  {"main", "main2", false}, {"*", "", true},        {"m*n", "main", true},
                 {"m?in", "main", true}, {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}, {"", "x", false}};
    for (const auto& g : globs) EXPECT_EQ(glob_match(g.pattern, g.text), g.match) << g.pattern << " " << g.text;

    struct Remote {
        const char* pattern;
        const char* page;
        bool match;
    } remotes[] = {
        {"https://a.example", "https://a.example/x?y#z", true},
        {"https://a.example/", "https://a.example/deep/path", true},
        {"https://a.example", "https://a.example:444/", false},
        {"https://a.example", "http://a.example/", false},
        {"https://a.example/app", "https://a.example/app", true},
        {"https://a.example/app", "https://a.example/other", false},
        {"https://*.a.example/*", "https://x.a.example/p", true},
        {"https://*.a.example/*", "https://a.example.evil/p", false},
        {"data:text/html,x", "data:text/html,x", false},
        // Subdomain patterns: names below the domain, at any depth, never the domain itself.
        {"https://*.dravlen.com/*", "https://app.dravlen.com/", true},
        {"https://*.dravlen.com", "https://a.b.dravlen.com/x?q#f", true},
        {"https://*.dravlen.com/*", "https://dravlen.com/", false},
        // What a glob over the whole address let through.
        {"https://*.dravlen.com/*", "https://evil.com/?.dravlen.com/", false},
        {"https://*.dravlen.com/*", "https://evil.com/#.dravlen.com/", false},
        {"https://*.dravlen.com/*", "https://evil.com/x.dravlen.com/", false},
        {"https://*.dravlen.com/*", "https://x.dravlen.com@evil.com/", false},
        {"https://*.dravlen.com/*", "https://x.dravlen.com:pw@evil.com/", false},
        {"https://*.dravlen.com/*", "https://evil-dravlen.com/", false},
        {"https://*.dravlen.com/*", "https://evildravlen.com/", false},
        {"https://*.dravlen.com/*", "https://x.dravlen.com.evil.com/", false},
        {"https://*.dravlen.com/*", "https://x.dravlen.com:8443/", false},
        {"https://*.dravlen.com/*", "http://x.dravlen.com/", false},
        {"https://*.dravlen.com/*", "wss://x.dravlen.com/", false},
        {"https://*.dravlen.com/*", "blob:https://x.dravlen.com/uuid", false},
        // Host spelling: case and IDN are normalised on both sides; a trailing dot is another host.
        {"https://*.dravlen.com/*", "https://APP.DrAvLeN.CoM/", true},
        {"https://app.dravlen.com", "HTTPS://App.Dravlen.Com:443/x", true},
        {"https://*.bücher.example", "https://shop.BÜCHER.example/", true},
        {"https://*.xn--bcher-kva.example", "https://shop.bücher.example/", true},
        {"https://*.dravlen.com/*", "https://x.dravlen.com./", false},
        {"https://app.dravlen.com", "https://app.dravlen.com./", false},
        // A page's user name does not change where it is.
        {"https://app.dravlen.com", "https://someone@app.dravlen.com/", true},
        // Ports: the written one, the default, or any.
        {"http://127.0.0.1:8601", "http://127.0.0.1:8601/", true},
        {"http://127.0.0.1:8601", "http://127.0.0.1:8602/", false},
        {"http://127.0.0.1:8601", "http://127.0.0.1/", false},
        {"https://*.dravlen.com:*", "https://x.dravlen.com:8443/", true},
        {"https://*.dravlen.com:*", "https://x.dravlen.com/", true},
        // Paths: a prefix stops at a segment boundary; query and fragment of the page never count.
        {"https://a.example/app/*", "https://a.example/app/x?y", true},
        {"https://a.example/app/*", "https://a.example/application", false},
        {"https://a.example/app/*", "https://a.example/other/app/x", false},
        {"https://a.example/app", "https://a.example/app?x=/other", true},
        // Patterns that cannot mean anything safe match nothing.
        {"https://*", "https://evil.com/", false},
        {"*", "https://evil.com/", false},
        {"https://*dravlen.com", "https://evildravlen.com/", false},
        {"https://app.*.com", "https://app.evil.com/", false},
        {"https://*.1.2.3.4", "https://5.1.2.3.4/", false},
        {"https://a.example/?x=1", "https://a.example/?x=1", false},
        {"https://a.example/#f", "https://a.example/#f", false},
        {"https://u@a.example", "https://u@a.example/", false},
        {"https://a.example/*/x", "https://a.example/y/x", false},
    };
    for (const auto& r : remotes) EXPECT_EQ(remote_pattern_matches(r.pattern, r.page), r.match) << r.pattern << " " << r.page;
}

TEST(Capabilities, MalformedDocumentsAreRefused) {
    // One registry takes all the documents in turn, so anything a refused one left behind would
    // show up in the checks after the loop.
    CapabilityRegistry registry("dravlen-app", "app.invalid");
    for (const char* text : {"", "[]", "{}", R"({"identifier":""})", R"({"identifier":"x","windows":"main"})",
                             R"({"identifier":"x","permissions":[1]})", R"({"identifier":"x","local":"yes"})",
                             R"({"identifier":"x","remote":[]})", R"({"identifier":"x","permissions":["no-such"]})"}) {
        EXPECT_FALSE(registry.add_json(text).ok()) << text;
    }
    // Accepting x here shows two things: the other fields are optional, and the refused documents
    // above that also used the identifier x did not reserve it. Only this successful call does,
    // which makes the next one a duplicate.
    EXPECT_TRUE(registry.add_json(R"({"identifier":"x"})").ok());
    EXPECT_FALSE(registry.add_json(R"({"identifier":"x"})").ok()) << "duplicate identifier";
}

TEST(Events, NamesAndFanOut) {
    for (const char* ok : {"desktop://tray-status", "a", "ns:name_1"}) EXPECT_TRUE(valid_event_name(ok)) << ok;
    // Spaces, quotes, line breaks and angle brackets are all refused, as is the empty name.
    for (const char* bad : {"", "a b", "x'y", "x\"", "a\nb", "<script>"}) EXPECT_FALSE(valid_event_name(bad)) << bad;
    EventHub hub;
    int heard = 0;
    auto id = hub.listen("e", [&](const nlohmann::ordered_json&) { ++heard; });
    // Adds 100 rather than 1 so that a wrong delivery can be told from a repeated one: 101 would
    // mean that e also reached this listener, 2 that unlisten had no effect.
    hub.listen("other", [&](const nlohmann::ordered_json&) { heard += 100; });
    hub.emit("e", 1);
    hub.unlisten(id);
    hub.emit("e", 1);
    EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace dravlen::fw
