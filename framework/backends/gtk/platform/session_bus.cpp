#include "framework/backends/gtk/platform/session_bus.hpp"

#include <string>

namespace dravlen::fw::gtk {
namespace {

GDBusConnection* g_connection = nullptr;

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
    if (g_connection != nullptr) g_dbus_connection_flush_sync(g_connection, nullptr, nullptr);
}

}  // namespace dravlen::fw::gtk
