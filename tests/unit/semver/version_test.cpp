/*
 * Checks how version strings are parsed and how the resulting versions compare. The parsing tests
 * fix the strict grammar first and then the tolerant entry point, which may trim the text but must
 * not loosen the grammar behind it. The ordering tests parse pairs of strings and compare them
 * both ways. They rest on parsing being right, since they take the value of each result without
 * checking it first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/semver/version.hpp"

namespace {

using dravlen::fw::semver::Version;

TEST(SemverParse, AcceptsTheGrammarAndKeepsItsParts) {
    auto v = Version::parse("10.20.30-rc.1.x-y+build.007");
    ASSERT_TRUE(v.ok()) << v.error();
    EXPECT_EQ(v->major(), 10u);
    EXPECT_EQ(v->minor(), 20u);
    EXPECT_EQ(v->patch(), 30u);
    EXPECT_EQ(v->prerelease(), (std::vector<std::string>{"rc", "1", "x-y"}));
    EXPECT_EQ(v->build(), (std::vector<std::string>{"build", "007"}));  // leading zeros allowed in build
    EXPECT_EQ(v->to_string(), "10.20.30-rc.1.x-y+build.007");
    // This is 2^64 - 1, the largest number a 64-bit part can hold. The next test refuses the same
    // text with a 6 at the end, one more than fits.
    EXPECT_EQ(Version::parse("18446744073709551615.0.0")->major(), 18446744073709551615u);
}

TEST(SemverParse, RefusesWhatTheGrammarRefuses) {
    // Each entry breaks one thing. "1.2.3-01" fails for its leading zero, which a numeric
    // pre-release identifier may not have although build metadata may. The escaped bytes are a
    // UTF-8 letter outside ASCII, and the blanks and the newline show that nothing is trimmed
    // here.
    for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+",
                            "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+a..b", "v1.2.3", " 1.2.3",
                            "1.2.3 ", "-1.2.3", "1.2.-3", "a.b.c", "1.2.3-\xc3\xa9", "18446744073709551616.0.0",
                            "1.2.3\n"}) {
        EXPECT_FALSE(Version::parse(bad).ok()) << '"' << bad << '"';
    }
}

TEST(SemverParse, TolerantFormOnlyStripsBlanksAndOnePrefix) {
    EXPECT_TRUE(Version::parse_tolerant("  v1.2.3+b ").ok());
    EXPECT_TRUE(Version::parse_tolerant("=1.2.3").ok());
    // Just one prefix is taken off, so the second "v" reaches the strict parser, as does the
    // leading zero in the next line.
    EXPECT_FALSE(Version::parse_tolerant("vv1.2.3").ok());
    EXPECT_FALSE(Version::parse_tolerant("v01.2.3").ok());
    EXPECT_FALSE(Version::parse_tolerant("version 1.2.3").ok());
}

TEST(SemverOrder, PrecedenceRules) {
    struct Case { const char* lower; const char* higher; };
    const Case cases[] = {
        {"1.9.9", "1.10.0"},                       // numeric, not textual
        {"1.0.0-rc.1", "1.0.0"},                   // pre-release below release
        {"1.0.0-2", "1.0.0-10"},                   // numeric identifiers numerically
        {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},  // beyond 64 bits
        {"1.0.0-9", "1.0.0-a"},                    // numeric below alphanumeric
        {"1.0.0-B", "1.0.0-a"},                    // ASCII order
        {"1.0.0-a", "1.0.0-a.0"},                  // more identifiers rank higher
        {"0.9.0", "1.0.0-alpha"},
    };
    for (const auto& c : cases) {
        const auto lo = Version::parse(c.lower).value();
        const auto hi = Version::parse(c.higher).value();
        // Both directions are checked, so an ordering that calls such a pair equal fails as well.
        EXPECT_LT(lo, hi) << c.lower << " < " << c.higher;
        EXPECT_GT(hi, lo) << c.higher << " > " << c.lower;
    }
}

TEST(SemverOrder, BuildMetadataIsIgnoredByPrecedenceButNotByIdentity) {
    const auto a = Version::parse("1.0.0+a").value();
    const auto b = Version::parse("1.0.0+b").value();
    // Equality follows precedence, where build metadata does not count. Code that must tell two
    // builds apart needs identical() and not ==.
    EXPECT_EQ(a, b);
    EXPECT_FALSE(identical(a, b));
    EXPECT_TRUE(identical(a, Version::parse("1.0.0+a").value()));
}

}  // namespace
