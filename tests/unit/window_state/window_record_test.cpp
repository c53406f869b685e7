#include "framework/core/window_state/window_record.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw {
namespace {

const WindowRecord kSample{1280, 820, -5, 40, 300, 200, true, false, true, false};

TEST(WindowRecord, DefaultRecordIsRecognisedAndAnyChangedFieldIsNot) {
    EXPECT_TRUE(WindowRecord{}.is_default());
    WindowRecord r;
    r.visible = false;
    EXPECT_FALSE(r.is_default());
    r = {};
    r.prev_y = 1;
    EXPECT_FALSE(r.is_default());
}

TEST(WindowRecord, FileIsPrettyPrintedWithTwoSpacesInFieldOrder) {
    std::string text = serialize_window_records({{"main", kSample}});
    EXPECT_EQ(text,
              "{\n"
              "  \"main\": {\n"
              "    \"width\": 1280,\n"
              "    \"height\": 820,\n"
              "    \"x\": -5,\n"
              "    \"y\": 40,\n"
              "    \"prev_x\": 300,\n"
              "    \"prev_y\": 200,\n"
              "    \"maximized\": true,\n"
              "    \"visible\": false,\n"
              "    \"decorated\": true,\n"
              "    \"fullscreen\": false\n"
              "  }\n"
              "}\n");
}

TEST(WindowRecord, RoundTripKeepsEveryLabelAndExtremeValues) {
    WindowRecord extreme{4294967295u, 0, -2147483647 - 1, 2147483647, -1, 1, false, true, false, true};
    WindowRecords records{{"main", kSample}, {"other", extreme}};
    EXPECT_EQ(parse_window_records(serialize_window_records(records)), records);
}

TEST(WindowRecord, DamagedFilesGiveNoRecords) {
    const std::string good = serialize_window_records({{"main", kSample}});
    for (std::string text : {std::string(), std::string("   "), good.substr(0, good.size() / 2),
                             std::string("[") + good + "]", std::string("\"main\""), std::string("null"),
                             good + "x", std::string("\xEF\xBB\xBF") + "{]", std::string("{\"main\": {\"width\": \xff}}")}) {
        EXPECT_TRUE(parse_window_records(text).empty()) << text;
    }
}

TEST(WindowRecord, MalformedEntriesAreSkippedAndTheOthersKept) {
    const char* bad_entries[] = {
        R"({"width":-1,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})",
        R"({"width":4294967296,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})",
        R"({"width":1,"height":1,"x":2147483648,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})",
        R"({"width":1.5,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})",
        R"({"width":1,"height":1,"x":0,"y":0,"prev_x":0,"prev_y":0,"maximized":0,"visible":true,"decorated":true,"fullscreen":false})",
        R"({"width":1,"height":1,"x":0,"y":0,"prev_x":0,"maximized":false,"visible":true,"decorated":true,"fullscreen":false})",
        R"("main")",
    };
    const std::string good = R"("main": {"width":10,"height":20,"x":1,"y":2,"prev_x":3,"prev_y":4,"maximized":false,"visible":true,"decorated":false,"fullscreen":false})";
    for (const char* bad : bad_entries) {
        auto records = parse_window_records("{" + good + ", \"broken\": " + bad + "}");
        ASSERT_EQ(records.size(), 1u) << bad;
        EXPECT_EQ(records.at("main"), (WindowRecord{10, 20, 1, 2, 3, 4, false, true, false, false}));
    }
}

}  // namespace
}  // namespace dravlen::fw
