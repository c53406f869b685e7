#include "framework/core/base/handoff_message.hpp"

#include <gtest/gtest.h>

namespace dravlen::fw {
namespace {

std::string be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>(v & 0xff)};
}

std::string payload_of(const std::string& frame) { return frame.substr(kHandoffHeaderSize); }

TEST(HandoffMessage, RoundTripKeepsArgumentsByteForByte) {
    const Handoff cases[] = {
        {{"/opt/dravlen/dravlen"}, "/home/u", ""},
        {{"/opt/dravlen/dravlen", "dravlen://open?x=1&y=%20", "--autostart"}, "/", "launcher-1234_TIME5678"},
        {{"/p", "", "with space", "caf\xc3\xa9", "\xff\xfe not utf-8"}, "/tmp/\xe4", ""},
        {{}, "", ""},
    };
    for (const auto& h : cases) {
        auto frame = encode_handoff(h);
        ASSERT_TRUE(frame.has_value());
        auto length = decode_handoff_length(frame->substr(0, kHandoffHeaderSize));
        ASSERT_TRUE(length.has_value());
        EXPECT_EQ(*length, frame->size() - kHandoffHeaderSize);
        EXPECT_EQ(decode_handoff_payload(payload_of(*frame)), h);
    }
}

TEST(HandoffMessage, EncodingRefusesWhatCannotTravel) {
    EXPECT_FALSE(encode_handoff({{std::string("a\0b", 3)}, "/", ""}).has_value());
    EXPECT_FALSE(encode_handoff({{std::string(kMaxHandoffPayload, 'x')}, "/", ""}).has_value());
    EXPECT_FALSE(encode_handoff({std::vector<std::string>(2000, std::string(200, 'x')), "/", ""}).has_value());
}

TEST(HandoffMessage, OversizedLengthIsRefusedBeforeReadingThePayload) {
    EXPECT_EQ(decode_handoff_length(be32(kMaxHandoffPayload)), kMaxHandoffPayload);
    EXPECT_FALSE(decode_handoff_length(be32(kMaxHandoffPayload + 1)).has_value());
    EXPECT_FALSE(decode_handoff_length(be32(0xffffffffu)).has_value());
    EXPECT_FALSE(decode_handoff_length("\0\0\0").has_value());
}

TEST(HandoffMessage, MalformedPayloadsAreRejected) {
    const std::string good = payload_of(*encode_handoff({{"/p", "dravlen://x"}, "/home", "id"}));
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"truncated", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "x"},
        {"count larger than the bytes", be32(1000) + be32(0)},
        {"huge count", be32(0xffffffffu) + be32(0) + be32(0)},
        {"string length past the end", be32(1) + be32(50) + "abc"},
        {"huge string length", be32(1) + be32(0xfffffff0u) + "abc"},
        {"no startup id", be32(1) + be32(1) + "a" + be32(1) + "/"},
        {"NUL inside an argument", be32(1) + be32(3) + std::string("a\0b", 3) + be32(1) + "/" + be32(0)},
        {"NUL inside the directory", be32(0) + be32(2) + std::string("/\0", 2) + be32(0)},
    };
    for (const auto& [what, payload] : cases) EXPECT_FALSE(decode_handoff_payload(payload).has_value()) << what;
    EXPECT_TRUE(decode_handoff_payload(good).has_value());
}

}  // namespace
}  // namespace dravlen::fw
