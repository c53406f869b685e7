// The envelope of a bridge message: read on its own, bounded, and never a reason to touch the
// arguments behind it.

#include "framework/core/bridge/bridge_call.hpp"

#include <gtest/gtest.h>

#include "framework/core/bridge/arguments.hpp"

namespace dravlen::fw {
namespace {

// The first newline ends the envelope, and what follows is handed on as raw text. Without a
// newline the whole message is the envelope and args_text is empty.
TEST(BridgeEnvelope, SplitsTheCommandFromTheUnreadArguments) {
    auto m = read_bridge_envelope("{\"command\":\"set_badge\"}\n{\"count\":3}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->command, "set_badge");
    EXPECT_EQ(m->args_text, "{\"count\":3}");

    // The arguments are judged later, after the rights check: even broken text passes here.
    auto broken = read_bridge_envelope("{\"command\":\"c\"}\n{\"count\":");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->args_text, "{\"count\":");
    auto bare = read_bridge_envelope("{\"command\":\"c\"}");
    ASSERT_TRUE(bare) << "no arguments at all";
    EXPECT_TRUE(bare->args_text.empty());
    EXPECT_FALSE(bare->call_id) << "a transport that answers each call itself sends no number";

    // 9007199254740991 is 2^53 - 1, the largest integer up to which a JavaScript number is exact.
    // It is the highest id accepted; the refusal table below holds the next one up.
    auto numbered = read_bridge_envelope("{\"command\":\"c\",\"id\":9007199254740991}\n{}");
    ASSERT_TRUE(numbered) << numbered.error();
    EXPECT_EQ(numbered->call_id, std::optional<std::uint64_t>(9007199254740991u));
}

TEST(BridgeEnvelope, RefusesMalformedEnvelopesWithAReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // Each row breaks one rule and names a part of the error expected for it. The bounds are tried
    // one step past the limit: 257 characters for a command of at most 256, and kMaxBridgeEnvelope
    // + 1 blanks with no newline, which must be reported as too large and not as bad JSON.
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{\"command\":", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {R"({"frame":"f"})", "command must be a string"},
        {R"({"command":["c"]})", "command must be a string"},
        {R"({"command":""})", "1 to 256 characters"},
        {R"({"command":")" + std::string(257, 'c') + R"("})", "1 to 256 characters"},
        // The end of the envelope is looked for within its own bound only.
        {R"({"command":"c","pad":")" + std::string(kMaxBridgeEnvelope, 'f') + "\"}\n{}", "envelope is larger"},
        {std::string(kMaxBridgeEnvelope + 1, ' '), "envelope is larger"},
        // A number that cannot find its caller again is no number.
        {R"({"command":"c","id":-1})", "id must be an integer"},
        {R"({"command":"c","id":1.5})", "id must be an integer"},
        {R"({"command":"c","id":"7"})", "id must be an integer"},
        {R"({"command":"c","id":9007199254740992})", "id must be an integer"},
    };
    for (const auto& c : cases) {
        auto m = read_bridge_envelope(c.text);
        ASSERT_FALSE(m) << c.text.substr(0, 80);
        EXPECT_NE(m.error().find(c.reason), std::string::npos) << c.text.substr(0, 80) << " -> " << m.error();
    }
}

TEST(BridgeEnvelope, RefusesArgumentsOverOneMebibyteBeforeReadingThem) {
    std::string envelope = "{\"command\":\"c\"}\n";
    // Exactly kMaxCallArguments bytes are still accepted. The filler is not JSON, so passing also
    // shows that only its size was looked at.
    EXPECT_TRUE(read_bridge_envelope(envelope + std::string(kMaxCallArguments, 'x')));
    // One byte too many is the nearest failure. The second size makes the message longer than both
    // limits and the newline together, and the error must still speak of 1 MiB rather than of the
    // envelope.
    for (std::size_t extra : {std::size_t{1}, kMaxBridgeEnvelope + 2}) {
        auto m = read_bridge_envelope(envelope + std::string(kMaxCallArguments + extra, 'x'));
        ASSERT_FALSE(m) << extra;
        EXPECT_EQ(m.error(), "invalid bridge request: larger than 1 MiB") << extra;
    }
}

TEST(BridgeReply, AnswersOnceAndADroppedReplySaysSo) {
    std::vector<BridgeAnswer> got;
    {
        BridgeReply reply([&got](BridgeAnswer a) { got.push_back(std::move(a)); });
        reply.answer(std::string("1"));
        reply.answer(std::string("2"));
        EXPECT_TRUE(reply.answered());
    }
    // The count is taken after the scope has ended, so it covers the destructor too: a reply that
    // has been answered adds no "dropped" message when it goes.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0], "1");

    got.clear();
    {
        BridgeReply first([&got](BridgeAnswer a) { got.push_back(std::move(a)); });
        // The callback travels with the move. The assignment below drops the one `other` was built
        // with, giving the first error, and the end of the scope drops the one that came from
        // `first`, giving the second. A moved-from reply that still reported would push the count
        // above two.
        BridgeReply moved = std::move(first);
        BridgeReply other([&got](BridgeAnswer a) { got.push_back(std::move(a)); });
        other = std::move(moved);  // the reply `other` held is let go unanswered
        EXPECT_EQ(got.size(), 1u);
    }
    ASSERT_EQ(got.size(), 2u);
    for (const auto& a : got) {
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error(), "the call was dropped");
    }
}

TEST(BridgeReply, InvalidUtf8InAnAnswerIsReplacedNotThrown) {
    // The byte 0xFF cannot occur in UTF-8, and strict JSON output would throw on it. It becomes
    // U+FFFD, the bytes EF BF BD. The literals are split before the b because a hex escape would
    // otherwise take it as another digit.
    auto text = bridge_answer(Result<Json>(Json("a\xff" "b")));
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "\"a\xEF\xBF\xBD" "b\"");
    EXPECT_EQ(bridge_answer(Result<Json>(Error{"no"})).error(), "no");
}

}  // namespace
}  // namespace dravlen::fw
