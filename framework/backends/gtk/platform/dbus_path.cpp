/*
 * Gathers the id byte by byte into one element, which moves to the path at each dot.
 */
#include "framework/backends/gtk/platform/dbus_path.hpp"

namespace dravlen::fw::gtk {
namespace {

bool path_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string dbus_object_path(std::string_view app_id, std::string_view leaf) {
    std::string path;
    std::string element;
    auto flush = [&] {
        // For "a..b" the second dot finds nothing gathered, giving "/a/b".
        if (!element.empty()) path += "/" + element;
        element.clear();
    };
    for (char c : app_id) {
        if (c == '.') {
            flush();
        } else {
            element.push_back(path_char(c) ? c : '_');
        }
    }
    // No dot follows the last part, so it would be lost without this.
    flush();
    return path + "/" + std::string(leaf);
}

}  // namespace dravlen::fw::gtk
