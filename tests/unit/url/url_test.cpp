// What the shared conformance data leaves out: origins of the shell's own addresses, default
// ports, the error texts pages get to see, byte-level input handling and the IDNA edge cases that
// the IDNA library cannot do on its own.

#include <gtest/gtest.h>

#include <string>

#include "framework/core/url/url.hpp"

namespace {

namespace url = dravlen::fw::url;

std::string origin_of(const std::string& input) {
    auto parsed = url::parse(input);
    return parsed ? parsed->origin() : "parse failed: " + parsed.error();
}

TEST(UrlOrigin, SerialisesSchemeHostAndNonDefaultPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://Example.COM/path?q#f", "https://example.com"},
        {"https://example.com:443/", "https://example.com"},
        {"https://example.com:8443/", "https://example.com:8443"},
        {"http://example.com:80/", "http://example.com"},
        {"http://example.com:443/", "http://example.com:443"},
        {"ws://example.com:80", "ws://example.com"},
        {"wss://example.com:444", "wss://example.com:444"},
        {"ftp://example.com:21/", "ftp://example.com"},
        {"http://user:secret@[::1]:8080/", "http://[::1]:8080"},
        {"https://bücher.example/", "https://xn--bcher-kva.example"},
        {"blob:https://a.example:444/0b0c", "https://a.example:444"},
        {"blob:sc:x", "null"},
        {"dravlen-app://app.invalid/index.html", "null"},
        {"dravlen://open/x", "null"},
        {"file:///tmp/x", "null"},
        {"data:text/plain,hi", "null"},
        {"mailto:someone@example.com", "null"},
    };
    for (const auto& [input, origin] : cases) EXPECT_EQ(origin_of(input), origin) << input;
}

TEST(UrlOrigin, OmitsDefaultPortOfHandBuiltUrl) {
    url::Url built;
    built.scheme = "https";
    built.host = "example.com";
    built.port = 443;
    EXPECT_EQ(built.origin(), "https://example.com");
    built.port = 8443;
    EXPECT_EQ(built.origin(), "https://example.com:8443");
}

TEST(UrlDefaultPort, KnowsOnlyTheSpecialNetworkSchemes) {
    EXPECT_EQ(url::default_port("http"), 80);
    EXPECT_EQ(url::default_port("ws"), 80);
    EXPECT_EQ(url::default_port("https"), 443);
    EXPECT_EQ(url::default_port("wss"), 443);
    EXPECT_EQ(url::default_port("ftp"), 21);
    for (const char* scheme : {"file", "dravlen", "mailto", "gopher", "", "HTTP"}) {
        EXPECT_FALSE(url::default_port(scheme).has_value()) << scheme;
    }
}

TEST(UrlErrors, NameTheFailingPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"example.com/path", "relative URL without a base"},
        {"https://", "empty host"},
        {"https://user@/x", "empty host"},
        {"http://example.com:65536/", "invalid port number"},
        {"http://example.com:8o/", "invalid port number"},
        {"http://1.2.3.256/", "invalid IPv4 address"},
        {"http://0x100000000/", "invalid IPv4 address"},
        {"http://[::1/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://exa%3Cmple/", "invalid domain character"},
        {"http://xn--a.example/", "invalid international domain name"},
        {"http://\xE2\x80\x8D.example/", "invalid international domain name"},
        {"sc://a b/", "invalid host character"},
    };
    for (const auto& [input, error] : cases) {
        auto parsed = url::parse(input);
        ASSERT_FALSE(parsed) << input << " parsed as " << parsed->href();
        EXPECT_EQ(parsed.error(), error) << input;
    }
}

TEST(UrlInput, InvalidUtf8BecomesReplacementCharacter) {
    // A lone continuation byte, a truncated three-byte sequence and an overlong encoding.
    auto parsed = url::parse("https://h/a\x80" "b\xE2\x82" "c\xC0\xAF?\xFF#\xFE");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->pathname(), "/a%EF%BF%BDb%EF%BF%BDc%EF%BF%BD%EF%BF%BD");
    EXPECT_EQ(parsed->search(), "?%EF%BF%BD");
    EXPECT_EQ(parsed->hash(), "#%EF%BF%BD");
    EXPECT_FALSE(url::parse("https://ex\xFF" "ample/"));
    EXPECT_FALSE(url::domain_to_ascii("ex\xFF" "ample"));
}

TEST(UrlInput, EmbeddedNulIsDataNotTerminator) {
    const std::string input("https://h/a\0b", 13);
    auto parsed = url::parse(input);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->pathname(), "/a%00b");
    EXPECT_FALSE(url::parse(std::string("https://h\0x/", 12)));
    EXPECT_FALSE(url::domain_to_ascii(std::string("\xC3\xBC\0x", 4)));
}

// The IDNA library refuses hyphens in the third and fourth place or at the ends of a label,
// labels over 63 octets, ASCII punctuation next to non-ASCII and IDNA2008-disallowed symbols; the
// URL Standard accepts all of them. Expected values agree with browsers.
TEST(UrlDomainToAscii, AcceptsWhatTheLibraryAloneWouldRefuse) {
    const std::pair<std::string, const char*> cases[] = {
        {"ex_\xC3\xA4mple.test", "xn--ex_mple-7wa.test"},
        {"a=\xC3\xBC.test", "xn--a=-yka.test"},
        {"i\xE2\x99\xA5ny.example", "xn--iny-zx5a.example"},
        {"\xF0\x9F\x98\x80.test", "xn--e28h.test"},
        {"\xC3\xBC--x.test", "xn----x-goa.test"},
        {"-\xC3\xBC-.test", "xn-----xka.test"},
        {"\xC3\xBC-" + std::string(70, 'a') + "-z.test",
         "xn---aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-z-grh.test"},
        {"\xEF\xBC\xA5\xEF\xBC\xB8\xEF\xBC\xA1\xEF\xBC\xAD\xEF\xBC\xB0\xEF\xBC\xAC\xEF\xBC\xA5\xEF\xBC\x8E" "com",
         "example.com"},
        {"fa\xC3\x9F.de", "xn--fa-hia.de"},
        // Right-to-left labels ending (or starting) in punctuation the library's table refuses but
        // whose bidi class is R: the bidi rule must see an R there, not a neutral.
        {"\xDD\x9D\xF0\x90\xA9\x92", "xn--hpb0073k"},
        {"\xDD\x9D\xD6\xBE", "xn--mdb34f"},
        {"\xD6\xBE\xDD\x9D.test", "xn--mdb44f.test"},
    };
    for (const auto& [input, output] : cases) {
        auto ascii = url::domain_to_ascii(input);
        ASSERT_TRUE(ascii) << input << ": " << ascii.error();
        EXPECT_EQ(*ascii, output) << input;
    }
}

TEST(UrlDomainToAscii, StillAppliesTheRulesItKeeps) {
    for (const std::string input : {
             "a\xE2\x80\x8D" "b.test",      // joiner without a virama before it
             "\xD8\xA7" "a.test",           // right-to-left label with a left-to-right letter
             "\xD7\x90\xE2\x99\xA5.test",   // right-to-left label ending in a neutral symbol
             "a\xD6\xBE" "b.test",         // left-to-right label holding a right-to-left symbol
             "\xD6\xBE" "a.test",          // right-to-left symbol first, then a left-to-right letter
             "\xCC\x81" "a.test",           // leading combining mark
             "xn--.test",                   // empty A-label
             "xn--abc-.test",               // A-label that decodes to ASCII only
             "xn--zca\xC3\xBC.test",        // A-label prefix on non-ASCII
             "\xEF\xBF\xBD.test",           // U+FFFD
             "\xC2\xAD",                    // maps to nothing at all
         }) {
        EXPECT_FALSE(url::domain_to_ascii(input)) << input;
    }
}

TEST(UrlDomainToAscii, StrictAddsStd3AndLengthRules) {
    EXPECT_TRUE(url::domain_to_ascii("a_b.example"));
    EXPECT_FALSE(url::domain_to_ascii("a_b.example", true));
    EXPECT_FALSE(url::domain_to_ascii("ex_\xC3\xA4mple.test", true));
    const std::string long_label(64, 'a');
    EXPECT_TRUE(url::domain_to_ascii(long_label + ".example"));
    EXPECT_FALSE(url::domain_to_ascii(long_label + ".example", true));
    EXPECT_FALSE(url::domain_to_ascii("a..example", true));
    auto idn = url::domain_to_ascii("B\xC3\xBC" "cher.example.", true);
    ASSERT_TRUE(idn) << idn.error();
    EXPECT_EQ(*idn, "xn--bcher-kva.example.");
}

}  // namespace
