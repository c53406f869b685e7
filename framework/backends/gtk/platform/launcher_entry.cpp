/*
 * Packs a badge count and its visibility into one signal on the shared session connection, and
 * turns a missing bus or a failed send into an error that starts with "launcher badge: ".
 */
#include "framework/backends/gtk/platform/launcher_entry.hpp"

#include "framework/backends/gtk/platform/dbus_path.hpp"
#include "framework/backends/gtk/platform/session_bus.hpp"

#include <gio/gio.h>

#include <string>

namespace dravlen::fw::gtk {

Result<void> send_launcher_update(const std::string& app_id, std::optional<uint32_t> count) {
    auto bus = session_bus();
    if (!bus) return Error{"launcher badge: " + bus.error()};
    GError* error = nullptr;
    const std::string app_uri = "application://" + app_id + ".desktop";
    // Listeners match the signal on its interface and read the entry from the arguments; the path
    // only has to be ours.
    const std::string path = dbus_object_path(app_id, "launcher");
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // Both keys go out each time: 5 gives count 5, visible true; nullopt gives count 0, visible
    // false; a real 0 stays visible.
    g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value() ? TRUE : FALSE));
    // The null destination makes it a broadcast. g_variant_new consumes the builder and the call
    // takes the floating tuple, so neither is freed here. TRUE means queued, not received.
    gboolean sent = g_dbus_connection_emit_signal(*bus, nullptr, path.c_str(),
                                                  "com.canonical.Unity.LauncherEntry", "Update",
                                                  g_variant_new("(sa{sv})", app_uri.c_str(), &properties), &error);
    if (!sent) {
        std::string message = error != nullptr ? error->message : "signal not sent";
        g_clear_error(&error);
        return Error{"launcher badge: " + message};
    }
    return success();
}

}  // namespace dravlen::fw::gtk
