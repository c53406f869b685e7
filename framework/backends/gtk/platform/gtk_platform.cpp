#include "framework/backends/gtk/platform/gtk_platform.hpp"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <csignal>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <functional>
#include <memory>
#include <string_view>

#include <system_error>

#include "framework/backends/gtk/platform/downloads.hpp"
#include "framework/backends/gtk/platform/languages.hpp"
#include "framework/backends/gtk/platform/painting.hpp"
#include "framework/backends/gtk/platform/session_bus.hpp"
#include "framework/backends/gtk/platform/web_engine.hpp"
#include "framework/backends/gtk/platform/web_window.hpp"
#include "framework/backends/gtk/session/activation.hpp"
#include "framework/backends/gtk/session/session.hpp"
#include "framework/backends/gtk/session/user_files.hpp"
#include "framework/backends/gtk/tray/gtk_tray.hpp"

namespace dravlen::fw::gtk {
namespace {

gboolean run_posted(gpointer data) {
    (*static_cast<Task*>(data))();
    return G_SOURCE_REMOVE;
}

// GLib calls it on the loop thread once the task has run. A task still queued when the loop ends is
// never run: its source stays in the default context, which the program never destroys, so what
// it owns is not released on any other thread.
void free_posted(gpointer data) { delete static_cast<Task*>(data); }

// Every piece of main-thread work goes through one idle source: thread-safe, never run inline,
// and no timer involved.
void post(Task task) { g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, new Task(std::move(task)), &free_posted); }

std::string error_text(GError* error, const char* fallback) {
    std::string text = error != nullptr ? error->message : fallback;
    g_clear_error(&error);
    return text;
}

}  // namespace

Result<std::unique_ptr<GtkPlatform>> GtkPlatform::create(int argc, char** argv, DesktopIdentity identity) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    // GTK may take its own options out of argv; the program sees the command line as given.
    int gtk_argc = argc;
    char** gtk_argv = argv;
    // The program name is the application id, so the window's class matches its desktop entry.
    g_set_prgname(identity.app_id.c_str());
    g_set_application_name(identity.name.c_str());
    // Before GTK starts, while no other thread can be reading the environment as it changes. A
    // switch the user set is theirs and stays as it is.
    if (const char* mark = g_getenv(kCompositingOffMark)) {
        const char* value = g_getenv(kCompositingOffVariable);
        if (value != nullptr && std::string_view(value) == mark) g_unsetenv(kCompositingOffVariable);
        g_unsetenv(kCompositingOffMark);
    }
    const bool cpu = only_software_rasterisers(egl_device_extensions());
    const bool switched = cpu && g_getenv(kCompositingOffVariable) == nullptr;
    if (switched) {
        g_setenv(kCompositingOffVariable, "1", TRUE);
        g_setenv(kCompositingOffMark, "1", TRUE);
    }
    keep_launch_token();
    if (!gtk_init_check(&gtk_argc, &gtk_argv)) return Error{"cannot open the display"};
#ifdef GDK_WINDOWING_WAYLAND
    // GTK activates the first window it maps with the display's startup id, which it takes only
    // from DESKTOP_STARTUP_ID; a launcher that sets only XDG_ACTIVATION_TOKEN would leave it none.
    if (GdkDisplay* display = gdk_display_get_default(); GDK_IS_WAYLAND_DISPLAY(display) && !launch_token().empty()) {
        gdk_wayland_display_set_startup_notification_id(display, launch_token().c_str());
    }
#endif
    return std::unique_ptr<GtkPlatform>(new GtkPlatform(std::move(args), std::move(identity), cpu, switched));
}

GtkPlatform::GtkPlatform(std::vector<std::string> args, DesktopIdentity identity, bool paints_on_cpu,
                         bool switched_compositing_off)
    : args_(std::move(args)),
      identity_(std::move(identity)),
      engine_(std::make_unique<WebEngine>(identity_.app_id, paints_on_cpu)),
      switched_compositing_off_(switched_compositing_off) {}

GtkPlatform::~GtkPlatform() {
    if (notification_watch_ == 0) return;
    if (auto bus = session_bus()) g_dbus_connection_signal_unsubscribe(*bus, notification_watch_);
}

Result<void> GtkPlatform::use_asset_scheme(const std::string& scheme) { return engine_->set_asset_scheme(scheme); }

// ---- event loop ----------------------------------------------------------------------------

int GtkPlatform::on_end_signal(void* self) {
    auto& platform = *static_cast<GtkPlatform*>(self);
    if (platform.end_request_) platform.end_request_();
    return G_SOURCE_CONTINUE;
}

int GtkPlatform::run(std::function<void()> on_ready) {
    quitting_ = false;
    // A session that ends sends SIGTERM (and SIGHUP to programs of a terminal); handled here, in
    // the loop, they reach the application like any other event instead of killing the process
    // before it could save. Until the loop runs they keep their default action.
    guint sources[3] = {};
    const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) sources[i] = g_unix_signal_add(signals[i], &GtkPlatform::on_end_signal, this);
    post([on_ready = std::move(on_ready)] {
        on_ready();
        // GTK ends the launcher's busy feedback when a window is first mapped; a start whose window
        // stays hidden (at login) maps none, and the desktop would show it starting for a while.
        gdk_notify_startup_complete();
    });
    gtk_main();
    for (guint source : sources) {
        if (source != 0) g_source_remove(source);
    }
    // What was queued for the bus just before the quit (a notification, a badge) still goes out.
    flush_session_bus();
    return exit_code_.load();
}

void GtkPlatform::quit(int exit_code) {
    if (quitting_.exchange(true)) return;
    exit_code_ = exit_code;
    // Leave through the loop: a caller inside a handler (a D-Bus method, a signal) returns and has
    // its work answered before the loop stops.
    post([] { gtk_main_quit(); });
}

void GtkPlatform::post_to_main(Task task) { post(std::move(task)); }

void GtkPlatform::post_after(std::chrono::milliseconds delay, Task task) {
    auto ms = static_cast<guint>(std::clamp<std::chrono::milliseconds::rep>(delay.count(), 0, G_MAXUINT));
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &run_posted, new Task(std::move(task)), &free_posted);
}

void GtkPlatform::release_free_memory() {
#if defined(__GLIBC__)
    // Every arena, and the free pages inside the heap too, not only its top.
    malloc_trim(0);
#endif
}

// ---- environment ---------------------------------------------------------------------------

Result<void> GtkPlatform::use_persistent_web_data(const std::string& app_id) {
    return engine_->use_persistent_data(app_id);
}

std::optional<std::filesystem::path> GtkPlatform::config_dir(const std::string& app_id) const {
    const char* base = g_get_user_config_dir();
    if (base == nullptr || *base == '\0') return std::nullopt;
    return std::filesystem::path(base) / app_id;
}

std::vector<std::string> GtkPlatform::preferred_languages() const {
    std::vector<std::string> names;
    for (const gchar* const* n = g_get_language_names(); n != nullptr && *n != nullptr; ++n) names.emplace_back(*n);
    return normalise_language_names(names);
}

std::filesystem::path GtkPlatform::executable_path() const {
    auto path = own_executable();
    if (!path) return args_.empty() ? std::filesystem::path() : std::filesystem::path(args_.front());
    return *path;
}

// ---- windows -------------------------------------------------------------------------------

Result<std::unique_ptr<PlatformWindow>> GtkPlatform::create_window(const WindowSpec& attrs, WindowSink& sink) {
    auto window = WebWindow::create(*engine_, attrs, sink, identity_.icons);
    if (!window) return Error{window.error()};
    return std::unique_ptr<PlatformWindow>(std::move(*window));
}

std::vector<MonitorInfo> GtkPlatform::monitors() const {
    std::vector<MonitorInfo> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        if (monitor == nullptr) continue;
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        if (scale < 1) scale = 1;
        // Panels and docks reserve their share through struts (X11) or layer-shell exclusive zones;
        // GDK reports what is left, or the whole monitor where the desktop does not say.
        GdkRectangle work{};
        gdk_monitor_get_workarea(monitor, &work);
        MonitorInfo info{area.x * scale, area.y * scale, static_cast<uint32_t>(area.width * scale),
                         static_cast<uint32_t>(area.height * scale), static_cast<double>(scale)};
        if (work.width > 0 && work.height > 0) {
            info.work_x = work.x * scale;
            info.work_y = work.y * scale;
            info.work_width = static_cast<uint32_t>(work.width * scale);
            info.work_height = static_cast<uint32_t>(work.height * scale);
        }
        info.primary = gdk_monitor_is_primary(monitor) != FALSE;
        out.push_back(info);
    }
    return out;
}

Result<std::unique_ptr<PlatformTray>> GtkPlatform::create_tray(const TraySpec& attrs, TraySink& sink) {
    return gtk::create_tray(attrs, sink);
}

// ---- desktop services ----------------------------------------------------------------------

Result<void> GtkPlatform::open_url(const std::string& url) {
    // The browser or mail program a link opens is the user's, and paints as it chooses.
    GAppLaunchContext* launch = nullptr;
    if (switched_compositing_off_) {
        launch = g_app_launch_context_new();
        g_app_launch_context_unsetenv(launch, kCompositingOffVariable);
        g_app_launch_context_unsetenv(launch, kCompositingOffMark);
    }
    GError* error = nullptr;
    const bool launched = g_app_info_launch_default_for_uri(url.c_str(), launch, &error);
    if (launch != nullptr) g_object_unref(launch);
    if (!launched) return Error{"cannot open " + url + ": " + error_text(error, "no handler")};
    return success();
}

Result<std::filesystem::path> GtkPlatform::downloads_folder() { return download_folder(); }

namespace {

struct PendingNotification {
    std::string app_name, app_id, title, body;
    // Told the server's id for the notification, so a click on it can be told from other programs'.
    std::function<void(uint32_t)> sent;
};

// A server with "body-markup" reads the body as markup: a page's "<a href>" or "<img>" would show
// as if the program had sent it. The user is to see the text as written.
std::string markup_escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void send_notification(GDBusConnection* bus, const PendingNotification& n, bool body_markup) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.app_id.c_str()));
    const std::string body = body_markup ? markup_escaped(n.body) : n.body;
    // The default action is what a click on the notification's body invokes; servers show no
    // button for it.
    const gchar* actions[] = {"default", n.app_name.c_str(), nullptr};
    auto* sent = new std::function<void(uint32_t)>(n.sent);
    g_dbus_connection_call(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susss^asa{sv}i)", n.app_name.c_str(), 0u, n.app_id.c_str(), n.title.c_str(), body.c_str(),
                      actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(uint32_t)>> told(static_cast<std::function<void(uint32_t)>*>(data));
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            if (reply == nullptr) return;
            guint32 id = 0;
            g_variant_get(reply, "(u)", &id);
            g_variant_unref(reply);
            if (*told) (*told)(id);
        },
        sent);
}

void on_notification_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingNotification> pending(static_cast<PendingNotification*>(data));
    auto* bus = G_DBUS_CONNECTION(source);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(bus, result, &error);
    // A server that does not say what it reads is taken to read markup: escaped text is the safe
    // side of not knowing.
    bool body_markup = true;
    if (reply != nullptr) {
        body_markup = false;
        GVariantIter* capabilities = nullptr;
        g_variant_get(reply, "(as)", &capabilities);
        const gchar* capability = nullptr;
        while (g_variant_iter_next(capabilities, "&s", &capability)) {
            if (std::string_view(capability) == "body-markup") body_markup = true;
        }
        g_variant_iter_free(capabilities);
        g_variant_unref(reply);
    } else {
        g_clear_error(&error);
    }
    send_notification(bus, *pending, body_markup);
}

}  // namespace

Result<void> GtkPlatform::show_notification(const std::string& title, const std::string& body) {
    if (!g_utf8_validate(title.data(), static_cast<gssize>(title.size()), nullptr) ||
        !g_utf8_validate(body.data(), static_cast<gssize>(body.size()), nullptr)) {
        return Error{"notification: title and body must be UTF-8 text"};
    }
    auto bus = session_bus();
    if (!bus) return Error{"notification: " + bus.error()};
    // The notification server answers later; the loop must not wait for it (and sets no timer).
    // The platform lives as long as the process's loop, which delivers the answers.
    auto* pending = new PendingNotification{identity_.name, identity_.app_id, title, body,
                                            [this](uint32_t id) { remember_notification(id); }};
    g_dbus_connection_call(*bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                           "org.freedesktop.Notifications", "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, on_notification_capabilities, pending);
    return success();
}

// Every program's notifications come from the one server; only the ones we sent are ours to act on.
constexpr size_t kRememberedNotifications = 64;

void GtkPlatform::remember_notification(uint32_t id) {
    notification_ids_.push_back(id);
    while (notification_ids_.size() > kRememberedNotifications) notification_ids_.pop_front();
}

bool GtkPlatform::is_ours(uint32_t id) const {
    return std::find(notification_ids_.begin(), notification_ids_.end(), id) != notification_ids_.end();
}

void GtkPlatform::on_notification_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                         GVariant* parameters, void* self) {
    auto& platform = *static_cast<GtkPlatform*>(self);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
    guint32 id = 0;
    const gchar* text = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &text);
    if (!platform.is_ours(id)) return;
    // Servers send the activation token of the click just before the action it belongs to.
    if (g_strcmp0(signal, "ActivationToken") == 0) {
        if (g_utf8_validate(text, -1, nullptr) && *text != '\0') offer_activation_token(text);
    } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_strcmp0(text, "default") == 0) {
        if (platform.notification_click_) platform.notification_click_();
    }
}

void GtkPlatform::set_notification_click_handler(std::function<void()> fn) {
    notification_click_ = std::move(fn);
    if (notification_watch_ != 0) return;
    auto bus = session_bus();
    if (!bus) return;
    notification_watch_ =
        g_dbus_connection_signal_subscribe(*bus, "org.freedesktop.Notifications", "org.freedesktop.Notifications",
                                           nullptr, "/org/freedesktop/Notifications", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                           &GtkPlatform::on_notification_signal, this, nullptr);
}

Result<bool> GtkPlatform::acquire_single_instance(const std::string& app_id, SecondLaunchFn on_second_launch) {
    auto guard = SingleInstance::acquire(app_id, std::move(on_second_launch));
    if (!guard) return Error{guard.error()};
    if (!*guard) return false;
    instance_ = std::move(*guard);
    return true;
}

void GtkPlatform::release_single_instance() {
    if (instance_) instance_->release();
}

bool GtkPlatform::reclaim_single_instance() { return instance_ && instance_->reclaim(); }

Result<bool> GtkPlatform::autostart_enabled(const std::string& app_id) { return gtk::autostart_enabled(app_id); }

Result<void> GtkPlatform::enable_autostart(const std::string& app_id, const std::vector<std::string>& args) {
    return gtk::enable_autostart(app_id, args);
}

Result<void> GtkPlatform::disable_autostart(const std::string& app_id) { return gtk::disable_autostart(app_id); }

Result<void> GtkPlatform::register_url_scheme(const std::string& app_id, const std::string& scheme) {
    return gtk::register_url_scheme(app_id, scheme, identity_.actions);
}

}  // namespace dravlen::fw::gtk
