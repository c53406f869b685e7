#include "framework/backends/gtk/platform/bridge_message.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw::gtk {
namespace {

TEST(BridgeMessage, CarriesFrameCommandAndArguments) {
    auto m = parse_bridge_message(R"({"frame":"https://a.test/x?y","command":"set_badge","args":{"count":3}})");
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->frame_url, "https://a.test/x?y");
    EXPECT_EQ(m->command, "set_badge");
    EXPECT_EQ(m->args, Json({{"count", 3}}));
}

TEST(BridgeMessage, MissingOrNullArgumentsBecomeAnEmptyObject) {
    for (const char* text : {R"({"frame":"f","command":"c"})", R"({"frame":"f","command":"c","args":null})"}) {
        auto m = parse_bridge_message(text);
        ASSERT_TRUE(m) << text;
        EXPECT_EQ(m->args, Json::object()) << text;
    }
}

TEST(BridgeMessage, RefusesMalformedRequestsWithAReason) {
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
        {R"({"frame":"f","command":"c","args":5})", "expected a JSON object"},
        {R"({"frame":"f","command":"c","args":[1]})", "expected a JSON object"},
        {R"({"frame":"f","command":"c","args":"{}"})", "expected a JSON object"},
    };
    for (const auto& c : cases) {
        auto m = parse_bridge_message(c.text);
        ASSERT_FALSE(m) << c.text;
        EXPECT_NE(m.error().find(c.reason), std::string::npos) << c.text << " -> " << m.error();
    }
}

TEST(BridgeMessage, RefusesMessagesOverOneMebibyteBeforeParsing) {
    std::string body(kMaxBridgeMessage - 100, 'x');
    std::string fits = R"({"frame":"f","command":"c","args":{"b":")" + body + "\"}}";
    ASSERT_LE(fits.size(), kMaxBridgeMessage);
    EXPECT_TRUE(parse_bridge_message(fits));
    std::string over = R"({"frame":"f","command":"c","args":{"b":")" + body + std::string(200, 'x') + "\"}}";
    auto m = parse_bridge_message(over);
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().find("larger than 1 MiB"), std::string::npos);
}

}  // namespace
}  // namespace dravlen::fw::gtk
