// Link-scheme registration: a per-user desktop entry that handles x-scheme-handler/<scheme>, made
// the default handler in the user's mimeapps.list.

#include <algorithm>
#include <cctype>

#include "framework/backends/gtk/session/desktop_entry.hpp"
#include "framework/backends/gtk/session/session.hpp"
#include "framework/backends/gtk/session/user_files.hpp"

namespace dravlen::fw::gtk {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGroup = "Desktop Entry";
constexpr std::string_view kSchemePrefix = "x-scheme-handler/";

// RFC 3986: a letter, then letters, digits, "+", "-" and ".". Compared in lower case, as schemes are.
std::optional<std::string> normal_scheme(const std::string& scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    std::string out;
    for (char c : scheme) {
        auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) != 0 || c == '+' || c == '-' || c == '.') || u >= 0x80) return std::nullopt;
        out += static_cast<char>(std::tolower(u));
    }
    return out;
}

// The scheme types an earlier registration of ours already handles, so registering a second
// scheme does not drop the first.
std::vector<std::string> handled_schemes(const std::optional<std::string>& old_text, const fs::path& self) {
    std::vector<std::string> types;
    if (!old_text) return types;
    auto exec = desktop_entry_value(*old_text, kGroup, "Exec");
    auto args = exec ? parse_exec_value(*exec) : std::nullopt;
    if (!args || args->empty() || (*args)[0] != self.string()) return types;
    auto mime = desktop_entry_value(*old_text, kGroup, "MimeType");
    if (!mime) return types;
    std::string_view rest = *mime;
    while (!rest.empty()) {
        size_t semi = rest.find(';');
        std::string item(rest.substr(0, semi));
        if (item.rfind(kSchemePrefix, 0) == 0 && normal_scheme(item.substr(kSchemePrefix.size()))) {
            types.push_back(item);
        }
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return types;
}

Result<void> write_if_changed(const fs::path& path, const std::optional<std::string>& old_text,
                              const std::string& text) {
    if (old_text && *old_text == text) return success();
    return replace_file(path, text);
}

}  // namespace

Result<void> register_url_scheme(const std::string& app_id, const std::string& scheme) {
    if (app_id.empty() || app_id.find('/') != std::string::npos || !is_utf8(app_id) || app_id == "." || app_id == "..") {
        return Error{"invalid application id"};
    }
    auto normal = normal_scheme(scheme);
    if (!normal) return Error{"invalid link scheme: " + scheme};
    auto self = own_executable();
    if (!self) return Error{self.error()};
    auto exec = exec_value({self->string()});
    if (!exec) return Error{"the program path cannot be written in a desktop entry"};

    const std::string desktop_id = app_id + ".desktop";
    const fs::path entry_path = user_data_home() / "applications" / desktop_id;
    const auto old_entry = read_text_file(entry_path);
    std::vector<std::string> types = handled_schemes(old_entry, *self);
    const std::string type = std::string(kSchemePrefix) + *normal;
    if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    std::string mime_value;
    for (const auto& t : types) mime_value += t + ";";

    std::string entry = render_desktop_entry({
        {"Type", "Application"},
        {"Name", escape_value(display_name())},
        {"Exec", *exec + " %u"},
        {"Terminal", "false"},
        {"MimeType", mime_value},
    });
    if (auto written = write_if_changed(entry_path, old_entry, entry); !written) return written;

    const fs::path mimeapps = user_config_home() / "mimeapps.list";
    const auto old_list = read_text_file(mimeapps);
    if (!old_list && std::filesystem::exists(mimeapps)) return Error{"cannot read " + mimeapps.string()};
    std::string list = set_default_handler(old_list.value_or(""), type, desktop_id);
    return write_if_changed(mimeapps, old_list, list);
}

}  // namespace dravlen::fw::gtk
