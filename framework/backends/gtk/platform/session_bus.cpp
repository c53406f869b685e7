#include "framework/backends/gtk/platform/session_bus.hpp"

#include <string>

namespace dravlen::fw::gtk {
namespace {

GDBusConnection* g_connection = nullptr;

bool has_session_bus_address() {
    if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr) return false;
    gchar* socket = g_build_filename(runtime, "bus", nullptr);
    bool present = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return present;
}

}  // namespace

Result<GDBusConnection*> session_bus() {
    if (g_connection != nullptr) return g_connection;
    GError* error = nullptr;
    g_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (g_connection == nullptr) {
        std::string message = error != nullptr ? error->message : "no session bus";
        g_clear_error(&error);
        return Error{message};
    }
    return g_connection;
}

void flush_session_bus() {
    // The tray and its menu library share the process's one session connection without going
    // through session_bus(): a menu click's reply (Quit's, above all) would otherwise be lost when
    // the process ends right after it. GIO hands back the shared connection it already has.
    // Never at the cost of starting a bus: without an address GIO would autolaunch one.
    if (g_connection == nullptr && has_session_bus_address()) {
        g_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    if (g_connection != nullptr) g_dbus_connection_flush_sync(g_connection, nullptr, nullptr);
}

}  // namespace dravlen::fw::gtk
