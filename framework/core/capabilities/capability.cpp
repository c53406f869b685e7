#include "framework/core/capabilities/capability.hpp"

#include <nlohmann/json.hpp>

namespace dravlen::fw {
namespace {

Result<std::vector<std::string>> string_array(const nlohmann::json& doc, const char* name) {
    std::vector<std::string> out;
    auto it = doc.find(name);
    if (it == doc.end()) return out;
    if (!it->is_array()) return Error{std::string("capability member \"") + name + "\" must be an array of strings"};
    for (const auto& element : *it) {
        if (!element.is_string()) return Error{std::string("capability member \"") + name + "\" must hold only strings"};
        out.push_back(element.get<std::string>());
    }
    return out;
}

}  // namespace

Result<Capability> parse_capability(std::string_view json_text) {
    nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return Error{"capability is not valid JSON"};
    if (!doc.is_object()) return Error{"capability must be a JSON object"};

    Capability cap;
    auto id = doc.find("identifier");
    if (id == doc.end() || !id->is_string() || id->get<std::string>().empty()) {
        return Error{"capability needs a non-empty string \"identifier\""};
    }
    cap.identifier = id->get<std::string>();
    if (auto d = doc.find("description"); d != doc.end() && d->is_string()) cap.description = d->get<std::string>();
    if (auto l = doc.find("local"); l != doc.end()) {
        if (!l->is_boolean()) return Error{"capability member \"local\" must be a boolean"};
        cap.local = l->get<bool>();
    }
    auto windows = string_array(doc, "windows");
    if (!windows) return Error{windows.error()};
    cap.windows = std::move(*windows);
    auto permissions = string_array(doc, "permissions");
    if (!permissions) return Error{permissions.error()};
    cap.permissions = std::move(*permissions);
    if (auto r = doc.find("remote"); r != doc.end()) {
        if (!r->is_object()) return Error{"capability member \"remote\" must be an object"};
        auto urls = string_array(*r, "urls");
        if (!urls) return Error{urls.error()};
        cap.remote_urls = std::move(*urls);
    }
    return cap;
}

}  // namespace dravlen::fw
