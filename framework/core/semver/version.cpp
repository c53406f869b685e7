#include "framework/core/semver/version.hpp"

#include <algorithm>
#include <limits>

namespace dravlen::fw::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    return !s.empty();
}

Error invalid(std::string_view text, std::string_view why) {
    return make_error("invalid semantic version \"" + std::string(text) + "\": " + std::string(why));
}

// A numeric part: digits only, no leading zero unless it is "0", and within 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
    std::uint64_t value = 0;
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : s) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

bool valid_identifier(std::string_view id) {
    if (id.empty()) return false;
    for (char c : id) {
        if (!is_identifier_char(c)) return false;
    }
    return true;
}

// Numeric identifiers compare numerically. Comparing their digit strings by length first and then
// by text gives the same answer without a size limit (leading zeros were refused at parse time).
std::weak_ordering compare_identifiers(std::string_view a, std::string_view b) {
    const bool a_num = all_digits(a);
    const bool b_num = all_digits(b);
    if (a_num && b_num) {
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    if (a_num != b_num) return a_num ? std::weak_ordering::less : std::weak_ordering::greater;
    return a.compare(b) <=> 0;  // ASCII order
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
    std::string_view rest = text;
    Version v;

    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : split_dots(rest.substr(plus + 1))) {
            if (!valid_identifier(id)) return invalid(text, "bad build metadata");
            v.build_.emplace_back(id);
        }
        rest = rest.substr(0, plus);
    }
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto id : split_dots(rest.substr(dash + 1))) {
            if (!valid_identifier(id)) return invalid(text, "bad pre-release identifier");
            if (all_digits(id) && id.size() > 1 && id[0] == '0') {
                return invalid(text, "numeric pre-release identifier with a leading zero");
            }
            v.prerelease_.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split_dots(rest);
    if (core.size() != 3) return invalid(text, "expected MAJOR.MINOR.PATCH");
    if (!parse_number(core[0], v.major_) || !parse_number(core[1], v.minor_) ||
        !parse_number(core[2], v.patch_)) {
        return invalid(text, "bad numeric part");
    }
    return v;
}

Result<Version> Version::parse_tolerant(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::string_view s = text;
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    if (!s.empty() && (s.front() == 'v' || s.front() == '=')) s.remove_prefix(1);
    auto parsed = parse(s);
    if (!parsed) return invalid(text, "not a version even without its prefix");
    return parsed;
}

std::string Version::to_string() const {
    std::string out = std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(patch_);
    for (std::size_t i = 0; i < prerelease_.size(); ++i) {
        out += (i == 0 ? "-" : ".") + prerelease_[i];
    }
    for (std::size_t i = 0; i < build_.size(); ++i) {
        out += (i == 0 ? "+" : ".") + build_[i];
    }
    return out;
}

std::weak_ordering operator<=>(const Version& a, const Version& b) {
    if (a.major_ != b.major_) return a.major_ <=> b.major_;
    if (a.minor_ != b.minor_) return a.minor_ <=> b.minor_;
    if (a.patch_ != b.patch_) return a.patch_ <=> b.patch_;
    // A pre-release ranks below its release.
    if (a.prerelease_.empty() != b.prerelease_.empty()) {
        return a.prerelease_.empty() ? std::weak_ordering::greater : std::weak_ordering::less;
    }
    const auto n = std::min(a.prerelease_.size(), b.prerelease_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (auto c = compare_identifiers(a.prerelease_[i], b.prerelease_[i]); c != 0) return c;
    }
    // A longer list of equal leading identifiers ranks higher.
    return a.prerelease_.size() <=> b.prerelease_.size();
}

}  // namespace dravlen::fw::semver
