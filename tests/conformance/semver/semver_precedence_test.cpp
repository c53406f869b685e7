// Precedence against the pairs of a widely used implementation's test suite and the ordered example
// of semver.org.
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/core/semver/version.hpp"

namespace {

using dravlen::fw::semver::Version;

nlohmann::json load_cases() {
    std::ifstream in(DRAVLEN_CONFORMANCE_DATA "/semver/precedence-strict.json");
    EXPECT_TRUE(in.good()) << "conformance data missing: " DRAVLEN_CONFORMANCE_DATA "/semver/precedence-strict.json";
    return nlohmann::json::parse(in);
}

// The data comes from a tool that accepts a leading "v" and surrounding blanks in its default mode;
// those entries go through the tolerant parser, every other entry must be strictly valid.
Version version(const std::string& text) {
    const bool prefixed = !text.empty() && (text[0] == ' ' || text[0] == 'v' || text[0] == '=');
    auto parsed = prefixed ? Version::parse_tolerant(text) : Version::parse(text);
    EXPECT_TRUE(parsed.ok()) << text << ": " << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? parsed.value() : Version::parse("0.0.0").value();
}

TEST(SemverConformance, GreaterPairs) {
    const auto cases = load_cases();
    ASSERT_FALSE(cases.at("gt").empty());
    for (const auto& pair : cases.at("gt")) {
        const auto a = version(pair.at(0)), b = version(pair.at(1));
        EXPECT_TRUE(a > b) << pair.dump();
        EXPECT_TRUE(b < a) << pair.dump();
        EXPECT_FALSE(a == b) << pair.dump();
    }
}

TEST(SemverConformance, EqualPairs) {
    const auto cases = load_cases();
    ASSERT_FALSE(cases.at("eq").empty());
    for (const auto& pair : cases.at("eq")) {
        const auto a = version(pair.at(0)), b = version(pair.at(1));
        EXPECT_TRUE(a == b) << pair.dump();
        EXPECT_FALSE(a < b || b < a) << pair.dump();
    }
}

TEST(SemverConformance, SemverOrgExampleIsStrictlyIncreasing) {
    const auto ordered = load_cases().at("spec_ordered");
    ASSERT_GT(ordered.size(), 2u);
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        for (std::size_t j = i + 1; j < ordered.size(); ++j) {
            EXPECT_TRUE(version(ordered[i]) < version(ordered[j])) << ordered[i] << " < " << ordered[j];
        }
    }
}

}  // namespace
