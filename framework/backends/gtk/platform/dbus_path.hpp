#pragma once
// Names the program's own objects on the session bus after its application id, so two programs on
// this backend never emit under one path.

#include <string>
#include <string_view>

namespace dravlen::fw::gtk {

// "/" + the id's dot-separated parts + "/" + `leaf`, e.g. ("org.example.App", "launcher") ->
// "/org/example/App/launcher". The bus refuses a path whose elements hold anything but ASCII
// letters, digits and "_", or are empty, so every other byte becomes "_" and empty parts are left
// out. `leaf` must itself be such an element.
std::string dbus_object_path(std::string_view app_id, std::string_view leaf);

}  // namespace dravlen::fw::gtk
