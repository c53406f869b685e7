#include "framework/core/capabilities/registry.hpp"

#include <algorithm>

#include "framework/core/base/desktop_schemes.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw {
namespace {

std::string hyphenate(std::string_view command) {
    std::string out(command);
    std::replace(out.begin(), out.end(), '_', '-');
    return out;
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

CapabilityRegistry::CapabilityRegistry(std::string asset_scheme, std::string asset_host)
    : assets_(std::move(asset_scheme), std::move(asset_host)) {
    for (auto& p : framework_permissions()) define_permission(std::move(p));
}

void CapabilityRegistry::define_permission(Permission permission) {
    std::string id = permission.identifier;
    permissions_[std::move(id)] = std::move(permission);
}

void CapabilityRegistry::declare_command(std::string_view command) {
    std::string name(command);
    define_permission({"allow-" + hyphenate(command), {name}, {}, {}, {}});
    define_permission({"deny-" + hyphenate(command), {}, {name}, {}, {}});
}

Result<void> CapabilityRegistry::add(Capability capability) {
    for (const auto& existing : capabilities_) {
        if (existing.identifier == capability.identifier) {
            return Error{"capability \"" + capability.identifier + "\" is already registered"};
        }
    }
    for (const auto& p : capability.permissions) {
        if (permissions_.find(p) == permissions_.end()) {
            return Error{"capability \"" + capability.identifier + "\" names unknown permission \"" + p + "\""};
        }
    }
    capabilities_.push_back(std::move(capability));
    return success();
}

Result<void> CapabilityRegistry::add_json(std::string_view json_text) {
    auto cap = parse_capability(json_text);
    if (!cap) return Error{cap.error()};
    return add(std::move(*cap));
}

bool CapabilityRegistry::is_local_page(std::string_view frame_url) const {
    return assets_.holds(frame_url);
}

bool CapabilityRegistry::applies(const Capability& cap, std::string_view window_label, std::string_view frame_url,
                                 bool main_frame) const {
    bool window_ok = std::any_of(cap.windows.begin(), cap.windows.end(),
                                 [&](const std::string& w) { return glob_match(w, window_label); });
    if (!window_ok) return false;
    if (cap.local) return main_frame && is_local_page(frame_url);
    return std::any_of(cap.remote_urls.begin(), cap.remote_urls.end(),
                       [&](const std::string& pattern) { return remote_pattern_matches(pattern, frame_url); });
}

AccessDecision CapabilityRegistry::check(std::string_view command, std::string_view window_label,
                                         std::string_view frame_url, bool main_frame) const {
    AccessDecision decision;
    bool denied = false;
    for (const auto& cap : capabilities_) {
        if (!applies(cap, window_label, frame_url, main_frame)) continue;
        for (const auto& pid : cap.permissions) {
            const Permission& p = permissions_.find(pid)->second;
            if (contains(p.deny, command)) denied = true;
            if (contains(p.allow, command)) decision.allowed = true;
            if (contains(p.scoped, command)) decision.scope.insert(decision.scope.end(), p.scope.begin(), p.scope.end());
        }
    }
    if (denied) decision.allowed = false;
    return decision;
}

std::vector<Permission> framework_permissions() {
    std::vector<Permission> out;
    auto allow = [&](std::string id, std::string command) { out.push_back({std::move(id), {std::move(command)}, {}, {}, {}}); };
    // Waiting for events is part of listening: a frame that may listen may collect what it hears.
    out.push_back({"event:allow-listen", {"event:listen", "event:poll"}, {}, {}, {}});
    allow("event:allow-unlisten", "event:unlisten");
    allow("notification:allow-is-permission-granted", "notification:is_permission_granted");
    allow("notification:allow-request-permission", "notification:request_permission");
    allow("notification:allow-notify", "notification:notify");
    allow("opener:allow-open-url", "opener:open_url");
    for (auto kind : {WebPermission::Camera, WebPermission::Microphone, WebPermission::Geolocation,
                      WebPermission::ClipboardRead}) {
        std::string command(web_permission_command(kind));
        allow("web:allow-" + command.substr(4), command);
    }
    const std::vector<std::string> os_commands = {"os:arch", "os:exe_extension", "os:family", "os:locale",
                                                  "os:os_type", "os:platform", "os:version"};
    for (const auto& c : os_commands) allow("os:allow-" + hyphenate(c.substr(3)), c);
    out.push_back({"os:default", os_commands, {}, {}, {}});
    // The opener's default scope: web, mail and phone addresses, nothing that runs or reads files.
    out.push_back({"opener:default", {}, {}, desktop_handler_patterns(), {"opener:open_url"}});
    return out;
}

std::string_view web_permission_command(WebPermission kind) {
    switch (kind) {
        case WebPermission::Camera:
            return "web:camera";
        case WebPermission::Microphone:
            return "web:microphone";
        case WebPermission::Geolocation:
            return "web:geolocation";
        case WebPermission::ClipboardRead:
            return "web:clipboard-read";
        // The engine's notifications would bypass the program's own, which the user controls in
        // one place; anything the engine adds later is unknown here and so refused.
        case WebPermission::Notifications:
        case WebPermission::Other:
            break;
    }
    return {};
}

}  // namespace dravlen::fw
