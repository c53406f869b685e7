#pragma once
// The one thing the shell remembers between runs: the region the user chose, in shell.json.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "framework/core/base/result.hpp"

namespace dravlen::shell {

struct Prefs {
    std::optional<std::string> region;
    bool operator==(const Prefs&) const = default;
};

inline constexpr std::string_view kSettingsFileName = "shell.json";

// Compact JSON: {"region":"intl"} or {"region":null}.
std::string serialise_prefs(const Prefs& prefs);

// Never fails: a missing, unreadable or malformed file is "no choice", and is left as it is.
Prefs parse_prefs(std::string_view text);
Prefs load_prefs(const std::optional<std::filesystem::path>& path);

// Writes nothing and succeeds without a path. On failure the text is the operating system's
// message and the previous file is intact.
fw::Result<void> save_prefs(const std::optional<std::filesystem::path>& path, const Prefs& prefs);

}  // namespace dravlen::shell
