#include "framework/backends/gtk/session/desktop_entry.hpp"

#include "framework/core/base/text.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace dravlen::fw::gtk {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    return lines;
}

bool is_group_header(std::string_view line) {
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::string_view group_name(std::string_view line) {
    line = trim(line);
    return line.substr(1, line.size() - 2);
}

// The key of a "key=value" line; empty for comments, blank lines and anything else.
std::string_view line_key(std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') return {};
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {};
    return trim(t.substr(0, eq));
}

std::string_view line_value(std::string_view line) {
    std::string_view t = trim(line);
    std::string_view v = t.substr(t.find('=') + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    return v;
}

std::string quote_argument(std::string_view arg) {
    std::string doubled;
    for (char c : arg) {
        doubled += c;
        if (c == '%') doubled += '%';
    }
    bool needs_quotes = doubled.empty() || doubled.find_first_of(kReserved) != std::string::npos;
    if (!needs_quotes) return doubled;
    std::string out = "\"";
    for (char c : doubled) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        size_t semi = value.find(';');
        std::string_view item = trim(value.substr(0, semi));
        if (!item.empty()) items.emplace_back(item);
        if (semi == std::string_view::npos) break;
        value.remove_prefix(semi + 1);
    }
    return items;
}

std::string join_list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) out += i + ";";
    return out;
}

// Rewrites `key` in `group`: every occurrence goes, and one line with the value `make` returns
// (given the value that was in effect, i.e. the last one) takes the place of the first, or ends
// the group when there was none. A missing group is appended to the file.
std::string rewrite_key(std::string_view text, std::string_view group, std::string_view key,
                        const std::function<std::string(std::optional<std::string_view>)>& make) {
    std::vector<std::string_view> lines = split_lines(text);
    std::optional<std::string_view> old;
    bool in_group = false;
    for (auto line : lines) {
        if (is_group_header(line)) {
            in_group = group_name(line) == group;
        } else if (in_group && line_key(line) == key) {
            old = line_value(line);
        }
    }
    const std::string new_line = std::string(key) + "=" + make(old);

    std::vector<std::string> out;
    bool found_group = false;
    bool placed = false;
    bool in_any = false;    // inside any section of this name: old lines of the key go
    bool in_first = false;  // inside its first section: the new line goes there
    size_t group_end = 0;   // index in `out` after the first section's last non-blank line
    auto place_at_end = [&] {
        if (in_first && !placed) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(group_end), new_line);
            placed = true;
        }
    };
    for (auto line : lines) {
        if (is_group_header(line)) {
            place_at_end();
            in_any = group_name(line) == group;
            in_first = in_any && !found_group;
            if (in_first) found_group = true;
            out.emplace_back(line);
            if (in_first) group_end = out.size();
            continue;
        }
        if (in_any && line_key(line) == key) {
            if (in_first && !placed) {
                out.push_back(new_line);
                placed = true;
            }
            continue;
        }
        out.emplace_back(line);
        if (in_first && !trim(line).empty()) group_end = out.size();
    }
    place_at_end();
    if (!found_group) {
        if (!out.empty() && !trim(out.back()).empty()) out.emplace_back("");
        out.push_back("[" + std::string(group) + "]");
        out.push_back(new_line);
    }
    std::string result;
    for (const auto& l : out) result += l + "\n";
    return result;
}

}  // namespace

std::string escape_value(std::string_view raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Readers strip blanks after '='; a leading space must be spelled out.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape_value(std::string_view escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        char c = escaped[i];
        if (c != '\\' || i + 1 == escaped.size()) {
            out += c;
            continue;
        }
        char n = escaped[++i];
        switch (n) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                // Unknown escapes stay as written: the Exec quoting has its own ("\$", "\"").
                out += '\\';
                out += n;
        }
    }
    return out;
}

std::optional<std::string> exec_value(const std::vector<std::string>& argv) {
    if (argv.empty()) return std::nullopt;
    std::string line;
    for (const auto& arg : argv) {
        if (!is_valid_utf8(arg)) return std::nullopt;
        for (char c : arg) {
            auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7f) return std::nullopt;
        }
        if (!line.empty()) line += ' ';
        line += quote_argument(arg);
    }
    return escape_value(line);
}

std::optional<std::vector<std::string>> parse_exec_value(std::string_view value) {
    const std::string text = unescape_value(value);
    std::vector<std::string> args;
    std::string current;
    bool in_arg = false;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size() &&
                std::string_view("\"`$\\").find(text[i + 1]) != std::string_view::npos) {
                current += text[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ') {
            if (in_arg) args.push_back(std::move(current));
            current.clear();
            in_arg = false;
        } else if (c == '"') {
            quoted = true;
            in_arg = true;
        } else {
            current += c;
            in_arg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (in_arg) args.push_back(std::move(current));
    for (auto& a : args) {
        std::string undoubled;
        for (size_t i = 0; i < a.size(); ++i) {
            undoubled += a[i];
            if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
        }
        a = std::move(undoubled);
    }
    return args;
}

std::optional<std::string> desktop_entry_value(std::string_view file_text, std::string_view group,
                                               std::string_view key) {
    std::optional<std::string> found;
    bool in_group = false;
    for (auto line : split_lines(file_text)) {
        if (is_group_header(line)) {
            in_group = group_name(line) == group;
        } else if (in_group && line_key(line) == key) {
            found = unescape_value(line_value(line));
        }
    }
    return found;
}

std::string render_desktop_entry(const std::vector<DesktopKey>& keys) {
    std::string out = "[Desktop Entry]\n";
    for (const auto& k : keys) out += k.key + "=" + k.value + "\n";
    return out;
}

std::string set_default_handler(std::string_view mimeapps_text, std::string_view mime_type,
                                std::string_view desktop_id) {
    std::string id(desktop_id);
    std::string text = rewrite_key(mimeapps_text, "Default Applications", mime_type,
                                   [&](std::optional<std::string_view>) { return id + ";"; });
    return rewrite_key(text, "Added Associations", mime_type, [&](std::optional<std::string_view> old) {
        std::vector<std::string> items = old ? split_list(*old) : std::vector<std::string>{};
        items.erase(std::remove(items.begin(), items.end(), id), items.end());
        items.insert(items.begin(), id);
        return join_list(items);
    });
}

namespace {

constexpr std::string_view kEntryGroup = "Desktop Entry";

// The entry's program when it is a usable entry that launches us; hidden entries count as deleted.
bool entry_launches_self(const std::string& text, const LaunchesSelf& launches_self) {
    if (desktop_entry_value(text, kEntryGroup, "Hidden") == "true") return false;
    auto exec = desktop_entry_value(text, kEntryGroup, "Exec");
    auto args = exec ? parse_exec_value(*exec) : std::nullopt;
    return args && !args->empty() && launches_self((*args)[0]);
}

bool handles(const std::string& text, const std::string& type) {
    auto mime = desktop_entry_value(text, kEntryGroup, "MimeType");
    auto types = mime ? split_list(*mime) : std::vector<std::string>{};
    return std::find(types.begin(), types.end(), type) != types.end();
}

// The entry with `actions` listed and their groups added, each running `program`; an entry that
// lists actions already is left as it is. Nothing when an action cannot be written.
std::optional<std::string> with_actions(std::string text, const std::string& program,
                                        const std::vector<DesktopEntryAction>& actions) {
    if (actions.empty() || desktop_entry_value(text, kEntryGroup, "Actions")) return text;
    std::vector<std::string> ids;
    for (const auto& a : actions) ids.push_back(a.id);
    text = rewrite_key(text, kEntryGroup, "Actions", [&](std::optional<std::string_view>) { return join_list(ids); });
    for (const auto& a : actions) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), a.args.begin(), a.args.end());
        auto exec = exec_value(argv);
        if (!exec) return std::nullopt;
        const std::string group = "Desktop Action " + a.id;
        text = rewrite_key(text, group, "Name", [&](std::optional<std::string_view>) { return escape_value(a.name); });
        for (const auto& [locale, localized] : a.localized_names) {
            text = rewrite_key(text, group, "Name[" + locale + "]",
                               [&](std::optional<std::string_view>) { return escape_value(localized); });
        }
        text = rewrite_key(text, group, "Exec", [&](std::optional<std::string_view>) { return *exec; });
    }
    return text;
}

}  // namespace

std::optional<std::string> scheme_handler_entry(const std::optional<std::string>& user_entry,
                                                const std::optional<std::string>& system_entry, const std::string& self,
                                                const std::string& type, const std::string& name,
                                                const std::string& icon, const LaunchesSelf& launches_self,
                                                const std::vector<DesktopEntryAction>& actions) {
    if (user_entry && entry_launches_self(*user_entry, launches_self)) {
        std::string text = *user_entry;
        if (!handles(text, type)) {
            text = rewrite_key(text, kEntryGroup, "MimeType", [&](std::optional<std::string_view> old) {
                std::vector<std::string> types = old ? split_list(*old) : std::vector<std::string>{};
                if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
                return join_list(types);
            });
        }
        // A user entry shadows the installed one: without an icon the desktop shows a generic one.
        auto old_icon = desktop_entry_value(text, kEntryGroup, "Icon");
        if (!old_icon || old_icon->empty()) {
            text = rewrite_key(text, kEntryGroup, "Icon",
                               [&](std::optional<std::string_view>) { return escape_value(icon); });
        }
        // Without the key the desktop hands a launch no startup id, and on Wayland the token in
        // it is the only way the running copy may bring its window forward.
        if (!desktop_entry_value(text, kEntryGroup, "StartupNotify")) {
            text = rewrite_key(text, kEntryGroup, "StartupNotify",
                               [](std::optional<std::string_view>) { return std::string("true"); });
        }
        // Without a tray host the actions are the only way to quit or reach the settings; an entry
        // written before they existed shadows the installed one that has them.
        auto program = parse_exec_value(*desktop_entry_value(text, kEntryGroup, "Exec"));
        auto added = with_actions(text, (*program)[0], actions);
        return added ? *added : text;
    }
    if (!user_entry && system_entry && entry_launches_self(*system_entry, launches_self) &&
        handles(*system_entry, type)) {
        return std::nullopt;
    }
    auto exec = exec_value({self});
    if (!exec) return std::nullopt;
    std::string fresh = render_desktop_entry({
        {"Type", "Application"},
        {"Name", escape_value(name)},
        {"Exec", *exec + " %u"},
        {"Icon", escape_value(icon)},
        {"Terminal", "false"},
        {"MimeType", type + ";"},
        {"StartupNotify", "true"},
    });
    auto added = with_actions(fresh, self, actions);
    return added ? *added : fresh;
}

}  // namespace dravlen::fw::gtk
