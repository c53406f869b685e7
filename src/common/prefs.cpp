#include "src/common/prefs.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "framework/core/base/atomic_file.hpp"
#include "framework/core/base/text.hpp"

namespace dravlen::shell {
namespace {

using nlohmann::json;

// The region member's value: a string is a choice, null is none, anything else is an error.
bool read_region_value(const json& value, Prefs& out) {
    if (value.is_string()) {
        out.region = value.get<std::string>();
        return true;
    }
    return value.is_null();
}

}  // namespace

std::string serialise_prefs(const Prefs& prefs) {
    nlohmann::ordered_json doc;
    doc["region"] = prefs.region ? json(*prefs.region) : json(nullptr);
    return doc.dump();
}

Prefs parse_prefs(std::string_view text) {
    // The JSON reader would skip a byte-order mark; the file format has none, so it is an error.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return {};
    if (!fw::is_valid_utf8(text)) return {};
    // The JSON reader stops at a NUL byte as if the text ended there, so whatever follows it would
    // escape the "nothing after the value" rule. No valid settings file holds one.
    if (text.find('\0') != std::string_view::npos) return {};

    // A second "region" member would silently win in the parsed value; count them while parsing.
    int region_members = 0;
    auto count_keys = [&](int depth, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed == "region") ++region_members;
        return true;
    };
    json doc = json::parse(text, count_keys, /*allow_exceptions=*/false);
    if (doc.is_discarded() || region_members > 1) return {};

    Prefs prefs;
    if (doc.is_object()) {
        auto it = doc.find("region");
        if (it != doc.end() && !read_region_value(*it, prefs)) return {};
        return prefs;
    }
    if (doc.is_array() && doc.size() == 1) {
        if (!read_region_value(doc[0], prefs)) return {};
        return prefs;
    }
    return {};
}

Prefs load_prefs(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    auto text = fw::read_file(*path, 1u << 20);
    if (!text) return {};
    return parse_prefs(*text);
}

fw::Result<void> save_prefs(const std::optional<std::filesystem::path>& path, const Prefs& prefs) {
    if (!path) return fw::success();
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    return fw::write_file_atomically(*path, serialise_prefs(prefs));
}

}  // namespace dravlen::shell
