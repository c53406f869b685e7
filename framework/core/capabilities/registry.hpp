#pragma once
// The live permission tables: the known permissions (the framework's own and those the program
// declares for its commands) and the enabled capabilities. Every page call is checked here before
// any command body runs.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/capabilities/capability.hpp"
#include "framework/core/platform/platform.hpp"
#include "framework/core/url/asset_origin.hpp"

namespace dravlen::fw {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;   // commands admitted
    std::vector<std::string> deny;    // commands refused whatever else is granted
    std::vector<std::string> scope;   // URL patterns added to the scope of the commands in `scoped`
    std::vector<std::string> scoped;
};

struct AccessDecision {
    bool allowed = false;
    std::vector<std::string> scope;   // union of the URL scopes of the applying capabilities
};

class CapabilityRegistry {
public:
    // `asset_scheme`/`asset_host` identify pages served from the program's own assets; a page is
    // local only when its whole origin is theirs, so no network page can pass for a local one.
    CapabilityRegistry(std::string asset_scheme, std::string asset_host);

    void define_permission(Permission permission);
    // "allow-<name>" and "deny-<name>" for a program command, underscores turned into hyphens.
    void declare_command(std::string_view command);

    // Adds a capability; fails on a duplicate identifier or a permission nobody defined.
    Result<void> add(Capability capability);
    Result<void> add_json(std::string_view json_text);

    // `main_frame`: whether the caller is its window's top frame. A local capability applies to the
    // top frame only: the program's own page framed by some other page is not the program's page.
    AccessDecision check(std::string_view command, std::string_view window_label, std::string_view frame_url,
                         bool main_frame = true) const;

    const std::vector<Capability>& capabilities() const { return capabilities_; }
    bool is_local_page(std::string_view frame_url) const;

private:
    bool applies(const Capability& cap, std::string_view window_label, std::string_view frame_url,
                 bool main_frame) const;

    AssetOrigin assets_;
    std::map<std::string, Permission, std::less<>> permissions_;
    std::vector<Capability> capabilities_;
};

// Does `page_url` fall under the remote URL pattern? Scheme, host, port and path are compared each
// on its own, after both addresses went through the URL parser (so case, IDN and default ports do
// not matter; user names, queries and fragments of the page never do):
// - host: exact, or "*.example.com" for every name below example.com, NOT example.com itself (list
//   both when both are meant); a trailing dot makes another host;
// - port: the written one, the scheme's default when none is written, or ":*" for any;
// - path: none or "/" covers every path, "/app/*" every path below "/app/", any other exactly.
// A pattern with a user name, query, fragment or any other '*' matches nothing.
bool remote_pattern_matches(std::string_view pattern, std::string_view page_url);

// The framework's own permissions (events, notifications, OS information, opener, the engine's
// devices and features).
std::vector<Permission> framework_permissions();

// The name under which an engine feature is granted like a command ("web:camera", granted by the
// permission "web:allow-camera"); empty for one no capability can grant.
std::string_view web_permission_command(WebPermission kind);

}  // namespace dravlen::fw
