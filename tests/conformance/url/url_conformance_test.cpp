// Runs the shared web-platform URL test data through the parser. Every case must pass; the counts
// are printed so a regression shows how far it reaches.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/url/url.hpp"

namespace {

using nlohmann::json;
namespace url = dravlen::fw::url;

std::string read_data(const std::string& name) {
    std::ifstream in(std::string(DRAVLEN_CONFORMANCE_DATA) + "/url/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "conformance data missing: " << DRAVLEN_CONFORMANCE_DATA << "/url/" << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool is_hex4(const std::string& s, size_t at) {
    if (at + 4 > s.size()) return false;
    for (size_t i = at; i < at + 4; ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// The data holds lone UTF-16 surrogates, which a browser's URL API receives as U+FFFD. The JSON
// reader refuses them, so they are replaced in the text first.
std::string replace_lone_surrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto unit_at = [&](size_t at) -> long {
        if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u' || !is_hex4(text, at + 2)) return -1;
        return std::stol(text.substr(at + 2, 4), nullptr, 16);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        const long unit = unit_at(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = unit_at(i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
            } else {
                out += "\\uFFFD";
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 5;
        } else {
            out.append(text, i, 2);  // any other escape, including an escaped backslash
            ++i;
        }
    }
    return out;
}

json load(const std::string& name) { return json::parse(replace_lone_surrogates(read_data(name))); }

std::string json_text(const std::string& text) { return json(text).dump(-1, ' ', true); }

struct Tally {
    explicit Tally(std::string title) : name(std::move(title)) {}

    std::string name;
    size_t total = 0;
    std::vector<std::string> failures;

    void check(const std::string& label, const std::string& problem) {
        ++total;
        if (!problem.empty()) failures.push_back(label + ": " + problem);
    }
    void report() const {
        std::cout << name << ": " << total - failures.size() << "/" << total << " passed\n";
        for (const auto& failure : failures) std::cout << "  FAILED " << failure << "\n";
    }
};

std::string mismatch(const char* what, const std::string& got, const std::string& want) {
    return got == want ? std::string() : std::string(what) + " is " + json_text(got) + ", expected " + json_text(want);
}

std::string check_url_case(const json& test) {
    const std::string input = test["input"].get<std::string>();
    std::optional<url::Url> base;
    if (!test["base"].is_null()) {
        auto parsed_base = url::parse(test["base"].get<std::string>());
        if (!parsed_base) return "base does not parse: " + parsed_base.error();
        base = *parsed_base;
    }
    auto parsed = url::parse(input, base ? &*base : nullptr);
    if (test.value("failure", false)) {
        return parsed ? "parsed as " + json_text(parsed->href()) + ", expected failure" : std::string();
    }
    if (!parsed) return "failed with \"" + parsed.error() + "\"";
    const url::Url& u = *parsed;
    const std::pair<const char*, std::string> fields[] = {
        {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username},
        {"password", u.password},   {"host", u.host_with_port()}, {"hostname", u.hostname()},
        {"port", u.port_text()},    {"pathname", u.pathname()}, {"search", u.search()},
        {"hash", u.hash()},         {"origin", u.origin()},
    };
    std::string problems;
    for (const auto& [field, value] : fields) {
        if (!test.contains(field)) continue;
        const std::string problem = mismatch(field, value, test[field].get<std::string>());
        if (!problem.empty()) problems += (problems.empty() ? "" : "; ") + problem;
    }
    return problems;
}

TEST(UrlConformance, UrlTestData) {
    Tally tally{"urltestdata"};
    for (const json& test : load("urltestdata.json")) {
        if (!test.is_object()) continue;
        std::string label = json_text(test["input"].get<std::string>());
        if (!test["base"].is_null()) label += " against " + json_text(test["base"].get<std::string>());
        tally.check(label, check_url_case(test));
    }
    tally.report();
    EXPECT_GT(tally.total, 0u);
    EXPECT_TRUE(tally.failures.empty());
}

TEST(UrlConformance, ToAscii) {
    Tally through_url{"toascii (URL)"};
    Tally direct{"toascii (domain_to_ascii)"};
    for (const json& test : load("toascii.json")) {
        if (!test.is_object()) continue;
        const std::string input = test["input"].get<std::string>();
        const std::string label = json_text(input);
        const bool fails = test["output"].is_null();
        const std::string output = fails ? std::string() : test["output"].get<std::string>();

        auto parsed = url::parse("https://" + input + "/x");
        std::string problem;
        if (fails) {
            if (parsed) problem = "host is " + json_text(parsed->hostname()) + ", expected failure";
        } else if (!parsed) {
            problem = "failed with \"" + parsed.error() + "\"";
        } else {
            problem = mismatch("host", parsed->host_with_port(), output) + mismatch("hostname", parsed->hostname(), output) +
                      mismatch("pathname", parsed->pathname(), "/x") +
                      mismatch("href", parsed->href(), "https://" + output + "/x");
        }
        through_url.check(label, problem);

        auto ascii = url::domain_to_ascii(input);
        if (fails) {
            problem = ascii ? "gave " + json_text(*ascii) + ", expected failure" : std::string();
        } else {
            problem = ascii ? mismatch("result", *ascii, output) : "failed with \"" + ascii.error() + "\"";
        }
        direct.check(label, problem);
    }
    through_url.report();
    direct.report();
    EXPECT_GT(through_url.total, 0u);
    EXPECT_TRUE(through_url.failures.empty());
    EXPECT_TRUE(direct.failures.empty());
}

// Only the UTF-8 column applies: the shell never parses URLs in a legacy page encoding.
TEST(UrlConformance, PercentEncoding) {
    Tally tally{"percent-encoding"};
    for (const json& test : load("percent-encoding.json")) {
        if (!test.is_object() || !test["output"].contains("utf-8")) continue;
        const std::string input = test["input"].get<std::string>();
        const std::string want = test["output"]["utf-8"].get<std::string>();
        auto parsed = url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
        std::string problem;
        if (!parsed) {
            problem = "failed with \"" + parsed.error() + "\"";
        } else {
            problem = mismatch("search", parsed->search(), "?" + want) + mismatch("hash", parsed->hash(), "#" + want);
        }
        tally.check(json_text(input), problem);
    }
    tally.report();
    EXPECT_GT(tally.total, 0u);
    EXPECT_TRUE(tally.failures.empty());
}

}  // namespace
