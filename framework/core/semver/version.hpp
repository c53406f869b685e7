#pragma once
// Semantic versions (semver.org 2.0.0): parsing and precedence.
//
// Precedence ignores build metadata, so two versions that differ only there are equivalent but not
// identical; that is why the ordering is weak and why `identical` exists for the stricter question.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/base/result.hpp"

namespace dravlen::fw::semver {

class Version {
public:
    // Exactly the grammar of semver 2.0.0: no surrounding blanks, no "v" prefix, no leading zeros in
    // numeric parts. Numbers that do not fit 64 bits are refused rather than wrapped.
    static Result<Version> parse(std::string_view text);

    // Also accepts surrounding ASCII blanks and one leading "v" or "=", as common tools print them.
    // Everything after that prefix must still be a strict version.
    static Result<Version> parse_tolerant(std::string_view text);

    std::uint64_t major() const { return major_; }
    std::uint64_t minor() const { return minor_; }
    std::uint64_t patch() const { return patch_; }
    const std::vector<std::string>& prerelease() const { return prerelease_; }
    const std::vector<std::string>& build() const { return build_; }

    // The canonical text, which for a strictly parsed version is the text it was parsed from.
    std::string to_string() const;

    friend std::weak_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

    // Same precedence and same build metadata.
    friend bool identical(const Version& a, const Version& b) { return a == b && a.build_ == b.build_; }

private:
    Version() = default;

    std::uint64_t major_ = 0;
    std::uint64_t minor_ = 0;
    std::uint64_t patch_ = 0;
    std::vector<std::string> prerelease_;
    std::vector<std::string> build_;
};

}  // namespace dravlen::fw::semver
