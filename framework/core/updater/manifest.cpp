#include "framework/core/updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace dravlen::fw::updater {
namespace {

using nlohmann::json;

// A member that must be a string when present; absent gives an empty text.
Result<std::string> optional_text(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return make_error(std::string("manifest member \"") + name + "\" is not text");
    return it->get<std::string>();
}

Result<std::string> required_text(const json& object, const char* name, std::string_view where) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        const std::string subject = where.empty() ? "manifest" : "manifest " + std::string(where);
        return make_error(subject + " lacks the text member \"" + name + "\"");
    }
    return it->get<std::string>();
}

struct Entry {
    const json* object;
    std::vector<std::string> keys;  // the platform keys a signature of this entry may name
};

// Picks the object that carries "url" and "signature" for this platform.
Result<Entry> platform_entry(const json& manifest, const PlatformKeys& keys) {
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end()) return Entry{&manifest, {keys.preferred, keys.fallback}};
    if (!platforms->is_object()) return make_error("manifest member \"platforms\" is not an object");
    for (const auto* key : {&keys.preferred, &keys.fallback}) {
        const auto entry = platforms->find(*key);
        if (entry == platforms->end()) continue;
        if (!entry->is_object()) return make_error("manifest platform \"" + *key + "\" is not an object");
        return Entry{&*entry, {*key}};
    }
    return make_error("manifest has no entry for \"" + keys.preferred + "\" or \"" + keys.fallback + "\"");
}

}  // namespace

Result<std::optional<Release>> evaluate_manifest(std::string_view body, const semver::Version& current,
                                                 const PlatformKeys& keys) {
    const json manifest = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (manifest.is_discarded()) return make_error("manifest is not JSON");
    if (!manifest.is_object()) return make_error("manifest is not a JSON object");

    Release release;
    auto version = required_text(manifest, "version", "");
    if (!version) return Error{version.error()};
    auto parsed = semver::Version::parse(*version);
    if (!parsed) return Error{parsed.error()};
    release.version = *version;

    auto notes = optional_text(manifest, "notes");
    if (!notes) return Error{notes.error()};
    release.notes = std::move(*notes);
    auto pub_date = optional_text(manifest, "pub_date");
    if (!pub_date) return Error{pub_date.error()};
    release.pub_date = std::move(*pub_date);

    auto entry = platform_entry(manifest, keys);
    if (!entry) return Error{entry.error()};
    const std::string_view where = entry->object == &manifest ? "" : "platform entry";
    auto url = required_text(*entry->object, "url", where);
    if (!url) return Error{url.error()};
    auto signature = required_text(*entry->object, "signature", where);
    if (!signature) return Error{signature.error()};
    release.url = std::move(*url);
    release.signature = std::move(*signature);
    release.platform_keys = std::move(entry->keys);

    if (!(*parsed > current)) return std::optional<Release>{};
    return std::optional<Release>{std::move(release)};
}

Result<void> check_release_binding(std::string_view trusted_comment, std::string_view release_name,
                                   const Release& release) {
    const std::string prefix = std::string(release_name) + " " + release.version + " ";
    if (trusted_comment.starts_with(prefix)) {
        const auto key = trusted_comment.substr(prefix.size());
        for (const auto& allowed : release.platform_keys) {
            if (key == allowed) return success();
        }
    }
    std::string expected;
    for (const auto& allowed : release.platform_keys) {
        expected += expected.empty() ? "\"" : " or \"";
        expected += prefix;
        expected += allowed;
        expected += '"';
    }
    return make_error("the signature's trusted comment \"" + std::string(trusted_comment) +
                      "\" does not name this release (expected " + expected + ")");
}

}  // namespace dravlen::fw::updater
