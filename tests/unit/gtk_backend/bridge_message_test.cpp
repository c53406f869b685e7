#include "framework/backends/gtk/platform/bridge_message.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw::gtk {
namespace {

TEST(BridgeMessage, SplitsTheEnvelopeFromTheUnreadArguments) {
    auto m = parse_bridge_message("{\"frame\":\"https://a.test/x?y\",\"main\":true,\"command\":\"set_badge\"}\n{\"count\":3}");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->frame_url, "https://a.test/x?y");
    EXPECT_TRUE(m->main_frame);
    EXPECT_EQ(m->command, "set_badge");
    EXPECT_EQ(m->args_text, "{\"count\":3}");

    // The arguments are the core's to judge, after the rights check: even broken text passes here.
    auto broken = parse_bridge_message("{\"frame\":\"f\",\"command\":\"c\"}\n{\"count\":");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->args_text, "{\"count\":");
    EXPECT_TRUE(parse_bridge_message("{\"frame\":\"f\",\"command\":\"c\"}")) << "no arguments at all";
}

TEST(BridgeMessage, OnlyAPlainTrueMakesTheTopFrame) {
    for (const char* main : {"", ",\"main\":false", ",\"main\":1", ",\"main\":\"true\"", ",\"main\":null"}) {
        auto m = parse_bridge_message(std::string("{\"frame\":\"f\",\"command\":\"c\"") + main + "}\n{}");
        ASSERT_TRUE(m) << main;
        EXPECT_FALSE(m->main_frame) << main;
    }
}

TEST(BridgeMessage, RefusesMalformedEnvelopesWithAReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"", "not JSON"},
        {"{\"frame\":", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"\"text\"", "not a JSON object"},
        {R"({"command":"c"})", "no frame address"},
        {R"({"frame":7,"command":"c"})", "no frame address"},
        {R"({"frame":"f"})", "command must be a string"},
        {R"({"frame":"f","command":["c"]})", "command must be a string"},
        {R"({"frame":"f","command":""})", "1 to 256 characters"},
        {R"({"frame":"f","command":")" + std::string(257, 'c') + R"("})", "1 to 256 characters"},
        {R"({"frame":")" + std::string(kMaxEnvelope, 'f') + R"(","command":"c"})", "envelope is larger"},
    };
    for (const auto& c : cases) {
        auto m = parse_bridge_message(c.text);
        ASSERT_FALSE(m) << c.text.substr(0, 80);
        EXPECT_NE(m.error().find(c.reason), std::string::npos) << c.text.substr(0, 80) << " -> " << m.error();
    }
}

TEST(BridgeMessage, RefusesArgumentsOverOneMebibyteWithoutReadingThem) {
    std::string envelope = "{\"frame\":\"f\",\"command\":\"c\"}\n";
    EXPECT_TRUE(parse_bridge_message(envelope + std::string(kMaxBridgeMessage, 'x')));
    auto m = parse_bridge_message(envelope + std::string(kMaxBridgeMessage + 1, 'x'));
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().find("larger than 1 MiB"), std::string::npos);
}

}  // namespace
}  // namespace dravlen::fw::gtk
