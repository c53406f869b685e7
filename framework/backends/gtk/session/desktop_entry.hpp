#pragma once
// Reading and writing the small parts of the freedesktop.org file formats that launch at login and
// link-scheme registration need: desktop entries (the Exec key's quoting and the string escapes)
// and the mimeapps.list association file.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dravlen::fw::gtk {

// The Exec value that runs `argv` exactly: each argument quoted only when it holds a reserved
// character (or is empty), '%' doubled so no argument reads as a field code, then the escapes of
// a string value applied. Nothing when an argument is not UTF-8 or holds a control character
// other than tab, line feed and carriage return, which a desktop entry cannot carry.
std::optional<std::string> exec_value(const std::vector<std::string>& argv);

// The argument list of an Exec value as written in the file (string escapes still in place):
// escapes undone, quoting undone, "%%" turned into "%". Other field codes are kept as they are.
// Nothing when the quoting is broken.
std::optional<std::vector<std::string>> parse_exec_value(std::string_view value);

// One key of one group, with the string escapes undone; nothing when absent. Later duplicates win,
// as in every reader of these files.
std::optional<std::string> desktop_entry_value(std::string_view file_text, std::string_view group,
                                               std::string_view key);

// Escapes of a string value (backslash, line feed, tab, carriage return, a leading space).
std::string escape_value(std::string_view raw);
std::string unescape_value(std::string_view escaped);

// One entry of a desktop entry's main group.
struct DesktopKey {
    std::string key;
    std::string value;  // already escaped
};
std::string render_desktop_entry(const std::vector<DesktopKey>& keys);

// mimeapps.list with `desktop_id` as the default handler of `mime_type` and first among its added
// associations. Every other line of the file is kept as it was; running it twice changes nothing.
std::string set_default_handler(std::string_view mimeapps_text, std::string_view mime_type,
                                std::string_view desktop_id);

// One action of a desktop entry (a "[Desktop Action id]" group): the desktop offers it on the
// program's icon and runs the program with `args` after it.
struct DesktopEntryAction {
    std::string id;
    std::string name;
    std::vector<std::pair<std::string, std::string>> localized_names;  // locale, name
    std::vector<std::string> args;
};

// Whether a program path of an Exec line starts the running program (through links, or through
// PATH when it has no slash).
using LaunchesSelf = std::function<bool(const std::string& program)>;

// What link-scheme registration writes as the user's entry under our desktop id, or nothing when
// the user needs none. An entry that already launches this program, however it names it (an
// installer's entry through a stable path that outlives updates, with its icon and window class),
// is kept as it is, with `type` added to its MimeType when missing. A system entry of ours that
// already handles `type` needs no user entry at all. Otherwise a fresh entry launches `self` and
// handles `type` (nothing either when `self` cannot be written in an Exec line). The user's entry
// shadows the installed one, so it always names the icon (`icon`, a theme name) when it had none,
// and carries `actions` when it had no actions of its own (each runs the entry's own program).
std::optional<std::string> scheme_handler_entry(const std::optional<std::string>& user_entry,
                                                const std::optional<std::string>& system_entry, const std::string& self,
                                                const std::string& type, const std::string& name,
                                                const std::string& icon, const LaunchesSelf& launches_self,
                                                const std::vector<DesktopEntryAction>& actions = {});

}  // namespace dravlen::fw::gtk
