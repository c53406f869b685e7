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

// Picks the object that carries "url" and "signature" for this platform.
Result<const json*> platform_entry(const json& manifest, const PlatformKeys& keys) {
    const auto platforms = manifest.find("platforms");
    if (platforms == manifest.end()) return &manifest;
    if (!platforms->is_object()) return make_error("manifest member \"platforms\" is not an object");
    for (const auto* key : {&keys.preferred, &keys.fallback}) {
        const auto entry = platforms->find(*key);
        if (entry == platforms->end()) continue;
        if (!entry->is_object()) return make_error("manifest platform \"" + *key + "\" is not an object");
        return &*entry;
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
    const std::string_view where = *entry == &manifest ? "" : "platform entry";
    auto url = required_text(**entry, "url", where);
    if (!url) return Error{url.error()};
    auto signature = required_text(**entry, "signature", where);
    if (!signature) return Error{signature.error()};
    release.url = std::move(*url);
    release.signature = std::move(*signature);

    if (!(*parsed > current)) return std::optional<Release>{};
    return std::optional<Release>{std::move(release)};
}

}  // namespace dravlen::fw::updater
