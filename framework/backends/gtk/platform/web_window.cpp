#include "framework/backends/gtk/platform/web_window.hpp"

#include <gdk/gdkx.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/backends/gtk/platform/app_icon.hpp"
#include "framework/backends/gtk/platform/downloads.hpp"
#include "framework/backends/gtk/platform/launcher_entry.hpp"
#include "framework/backends/gtk/platform/page_input.hpp"
#include "framework/backends/gtk/session/activation.hpp"
#include "framework/backends/gtk/web_process/navigation_messages.hpp"

namespace dravlen::fw::gtk {
namespace {

int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

bool on_x11(GtkWindow* window) { return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window))); }

// Before an X11 window is first mapped its window manager has not framed it and nothing tells its
// frame; a typical title bar stands for it, so the first size asked for already leaves room for
// one. The real frame replaces it once the window is on screen.
constexpr FrameInsets kUnframedGuess{0, 32, 0, 0};

// Where GTK draws its own frame (Wayland) the title bar and the shadows around it are part of the
// surface the compositor places: weston keeps a new surface inside its work area only when all of
// it fits. Before the window is first mapped, the default theme's title bar and shadows stand for
// them.
constexpr FrameInsets kClientSideGuess{26, 60, 26, 29};

bool targets_named_frame(WebKitNavigationAction* action) {
    const char* target = webkit_navigation_action_get_frame_name(action);
    std::string frame = target != nullptr ? target : "";
    return !frame.empty() && frame != "_self" && frame != "_top" && frame != "_parent";
}

const char* request_uri(WebKitNavigationAction* action) {
    return webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
}

}  // namespace

Result<std::unique_ptr<WebWindow>> WebWindow::create(WebEngine& engine, const WindowSpec& attrs, WindowSink& sink,
                                                     std::span<const std::span<const unsigned char>> icons) {
    std::unique_ptr<WebWindow> window(new WebWindow(engine, attrs, sink, icons));
    return window;
}

WebWindow::WebWindow(WebEngine& engine, const WindowSpec& attrs, WindowSink& sink,
                     std::span<const std::span<const unsigned char>> icons)
    : sink_(sink), label_(attrs.label), app_id_(engine.app_id()), bridge_(sink) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    // The window is ours until destroy(): GTK would otherwise free it behind our back.
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, attrs.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(std::lround(attrs.width)),
                                static_cast<int>(std::lround(attrs.height)));
    if (GList* list = app_icon_list(icons)) {
        gtk_window_set_icon_list(window_, list);
        g_list_free_full(list, g_object_unref);
    }

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", engine.context(), "user-content-manager",
                                         bridge_.content_manager(), nullptr));
    if (engine.paints_on_cpu()) {
        // Set before the first load, so the web process never starts its GL compositor.
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    // The minimum is the content's. Asked of the view, GTK adds what it draws around it: nothing
    // where the window manager frames the window, the title bar and shadows where GTK draws them
    // (Wayland), whereas a minimum in the window's hints would count those inside it.
    if (attrs.min_width > 0 || attrs.min_height > 0) {
        gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(attrs.min_width)),
                                    static_cast<int>(std::lround(attrs.min_height)));
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    WebEngine::set_view_sink(view_, &sink_);
    bridge_.attach(view_);
    watch_page_input(bridge_.content_manager(), view_);
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&WebWindow::on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&WebWindow::on_state), this);
    g_signal_connect(window_, "map-event", G_CALLBACK(&WebWindow::on_map), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&WebWindow::on_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&WebWindow::on_create), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&WebWindow::on_page_message), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(&WebWindow::on_load_failed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&WebWindow::on_web_process_terminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(&WebWindow::on_responsive_changed), this);

    webkit_web_view_load_uri(view_, attrs.url.c_str());
    if (attrs.visible) gtk_widget_show(GTK_WIDGET(window_));
}

WebWindow::~WebWindow() {
    cancel_geometry_report();
    if (window_ == nullptr) return;  // GTK destroyed it first; on_destroy let go of it then
    let_go();
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
}

// Undoes everything that lets GTK and the engine call back into this object. Runs once, whichever
// comes first: the core dropping the window, or GTK destroying it (the window manager, the session).
void WebWindow::let_go() {
    cancel_geometry_report();
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) {
        g_signal_handlers_disconnect_by_data(view_, this);
        forget_page_input(view_);
    }
    bridge_.detach();
    if (view_ != nullptr) WebEngine::set_view_sink(view_, nullptr);
}

Result<void> WebWindow::alive() const {
    if (window_ == nullptr) return Error{"the window \"" + label_ + "\" is closed"};
    return success();
}

// ---- OS events -----------------------------------------------------------------------------

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    // TRUE keeps the window: the core says whether the close may go ahead.
    return w.sink_.on_close_requested() ? FALSE : TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    if (w.window_ == nullptr) return;
    w.let_go();
    GtkWindow* gone = w.window_;
    w.window_ = nullptr;
    w.view_ = nullptr;
    w.sink_.on_window_event(WindowEvent{WindowEventKind::Destroyed});
    g_object_unref(gone);
}

// A window manager changing the window's state sends a burst of configure events (border and frame
// changes, then the new area) and only then the new state, not always in one read of the
// connection. Reporting each one would record the places in between as the user's own. The report
// waits until the window has been still for a moment; the state that ends the burst restarts the
// wait too, so one report sees the new state beside the new geometry.
constexpr guint kGeometrySettleMs = 300;

void WebWindow::schedule_geometry_report() {
    cancel_geometry_report();
    geometry_report_ = g_timeout_add(kGeometrySettleMs, &WebWindow::on_geometry_settled, this);
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEvent*, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    if (w.window_ != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w.window_))) w.configured_on_screen_ = true;
    w.schedule_geometry_report();
    return FALSE;
}

gboolean WebWindow::on_geometry_settled(gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    w.geometry_report_ = 0;
    w.report_geometry();
    return G_SOURCE_REMOVE;
}

void WebWindow::cancel_geometry_report() {
    if (geometry_report_ != 0) g_source_remove(geometry_report_);
    geometry_report_ = 0;
}

gboolean WebWindow::on_map(GtkWidget*, GdkEvent*, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    w.sink_.on_window_event(WindowEvent{WindowEventKind::Shown});
    return FALSE;
}

void WebWindow::report_geometry() {
    // Configure events of a window being hidden carry no place on screen.
    if (window_ == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
    seen_on_screen_ = true;
    report_frame();
    PhysicalRect now = rect();
    PhysicalRect before = last_rect_;
    last_rect_ = now;
    if (now.x != before.x || now.y != before.y) {
        sink_.on_window_event(WindowEvent{WindowEventKind::Moved, now.x, now.y});
    }
    if (now.width != before.width || now.height != before.height) {
        sink_.on_window_event(WindowEvent{WindowEventKind::Resized, 0, 0, now.width, now.height});
    }
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    w.state_ = event->new_window_state;
    if (w.geometry_report_ != 0) w.schedule_geometry_report();
    if (event->changed_mask & GDK_WINDOW_STATE_FOCUSED) {
        bool focused = event->new_window_state & GDK_WINDOW_STATE_FOCUSED;
        w.sink_.on_window_event(WindowEvent{focused ? WindowEventKind::Focused : WindowEventKind::Unfocused});
    }
    return FALSE;
}

// ---- navigation ----------------------------------------------------------------------------
//
// This WebKit does not say, when a navigation is asked for, which frame it is for; it says so only
// when the response arrives, and by then the request has gone out and the page's own loads have
// been stopped. So every navigation is put to the core at once with the frame unknown. An address
// the core lets through only as a subframe is marked in the page's web process, which stops it
// before it is sent if it turns out to be the top page (web_process/navigation_guard.cpp) and
// reports it back here; the core then hears it again as a main-frame navigation.
//
// The top page's plain clicks on links to other sites never get here: they are reported from the
// page (page_input.cpp) before the engine starts a navigation that would stop the page's loads.
// Scripted navigations (`location = ...`) and forms still take the way described above.

gboolean WebWindow::on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(action);
            w.sink_.on_navigation(NavigationRequest{uri != nullptr ? uri : "", NavigationFrame::Main, true,
                                                    webkit_navigation_action_is_user_gesture(action) != FALSE});
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri = request_uri(action);
            if (uri == nullptr) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            // A link or form aimed at a named frame never moves the main frame.
            NavigationFrame frame = targets_named_frame(action) ? NavigationFrame::Sub : NavigationFrame::Unknown;
            bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
            switch (w.sink_.on_navigation(NavigationRequest{uri, frame, false, gesture})) {
                case NavigationVerdict::Load:
                    return FALSE;
                case NavigationVerdict::LoadInSubframeOnly:
                    w.mark_subframe_only(uri, gesture);
                    return FALSE;
                case NavigationVerdict::Refuse:
                    break;
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            // The last word on the top page, for what no request-time check could stop (a blob
            // or data address, or a web process that did not load its guard). Already refused at
            // request time means no response, so nothing is decided twice; and with no user
            // gesture the core sends nothing to the desktop from here.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (uri != nullptr && w.sink_.on_navigation(NavigationRequest{uri, NavigationFrame::Main, false, false,
                                                                          true}) == NavigationVerdict::Load) {
                return FALSE;
            }
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void WebWindow::mark_subframe_only(const std::string& uri, bool user_gesture) {
    subframe_only_.emplace_back(uri, user_gesture);
    while (subframe_only_.size() > kMaxMarks) subframe_only_.pop_front();
    // Sent before the policy answer on the same connection, so the mark is there before the
    // request can be.
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(kMessageSubframeOnly, g_variant_new_string(uri.c_str())), nullptr, nullptr,
        nullptr);
}

gboolean WebWindow::on_page_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    if (g_strcmp0(webkit_user_message_get_name(message), kMessageMainFrameStopped) != 0) return FALSE;
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return TRUE;
    std::string uri = g_variant_get_string(parameters, nullptr);
    // Only an address this window marked counts: a web process cannot make up navigations.
    auto found = std::find_if(w.subframe_only_.begin(), w.subframe_only_.end(),
                              [&uri](const auto& mark) { return mark.first == uri; });
    if (found == w.subframe_only_.end()) return TRUE;
    bool gesture = found->second;
    w.subframe_only_.erase(found);
    w.sink_.on_navigation(NavigationRequest{uri, NavigationFrame::Main, false, gesture});
    return TRUE;
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
    // A top-level load stopped before it was sent: the page it would have replaced stays, with
    // no error page over it.
    if (g_strcmp0(uri, kStoppedNavigationUri) == 0) return TRUE;
    // Replaced by another navigation, turned into a download, or stopped by the policy: the load
    // did not fail, something else came instead.
    if (error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR) {
        return FALSE;
    }
    auto& w = *static_cast<WebWindow*>(self);
    return w.sink_.on_load_failed(LoadFailure{uri != nullptr ? uri : "", error->message}) ? TRUE : FALSE;
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            w.sink_.on_content_ended(ContentEnd{ContentEndKind::Crashed, "crashed"});
            return;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            w.sink_.on_content_ended(ContentEnd{ContentEndKind::Crashed, "exceeded memory limit"});
            return;
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            // Only this program ends its web process on purpose, and it loads what it wants then itself.
            return;
    }
}

// Told once per change: the engine does not repeat it while the page stays stuck.
void WebWindow::on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    w.sink_.on_content_responsive(webkit_web_view_get_is_web_process_responsive(view) != FALSE);
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto& w = *static_cast<WebWindow*>(self);
    const char* uri = request_uri(action);
    w.sink_.on_navigation(NavigationRequest{uri != nullptr ? uri : "", NavigationFrame::Main, true,
                                            webkit_navigation_action_is_user_gesture(action) != FALSE});
    return nullptr;  // no second web view, ever
}

// ---- operations ----------------------------------------------------------------------------

Result<void> WebWindow::show() {
    if (auto ok = alive(); !ok) return ok;
    // An X11 window manager places a window mapped again as if it were new; the request for the
    // place it had keeps it where the user left it.
    if (!gtk_widget_get_visible(GTK_WIDGET(window_)) && seen_on_screen_ && on_x11(window_) &&
        !(state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) {
        const double scale = scale_factor();
        gtk_window_move(window_, to_logical(last_rect_.x, scale), to_logical(last_rect_.y, scale));
    }
    gtk_widget_show(GTK_WIDGET(window_));
    return success();
}

Result<void> WebWindow::hide() {
    if (auto ok = alive(); !ok) return ok;
    minimized_here_ = false;
    gtk_widget_hide(GTK_WIDGET(window_));
    return success();
}

Result<void> WebWindow::unminimize() {
    if (auto ok = alive(); !ok) return ok;
    // xdg-shell lets a client minimise its window but not bring it back, and compositors without a
    // task list (weston) offer the user no way back either: the window is mapped afresh, which
    // every compositor shows. Wayland tells no place, so none is lost.
    if (minimized_here_ && !on_x11(window_) && gtk_widget_get_visible(GTK_WIDGET(window_))) {
        minimized_here_ = false;
        gtk_widget_hide(GTK_WIDGET(window_));
        gtk_widget_show(GTK_WIDGET(window_));
        return success();
    }
    gtk_window_deiconify(window_);
    return success();
}

Result<void> WebWindow::minimize() {
    if (auto ok = alive(); !ok) return ok;
    // Wayland reports no minimised state back; what was asked here is all there is to know.
    minimized_here_ = true;
    gtk_window_iconify(window_);
    return success();
}

Result<void> WebWindow::set_focus() {
    if (auto ok = alive(); !ok) return ok;
    // X window managers weigh focus requests by their timestamp; the server's current time
    // counts as fresh where GDK_CURRENT_TIME may be refused by focus-stealing prevention.
    guint32 stamp = GDK_CURRENT_TIME;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    // The token of the user's action (a later launch, a notification click) lets the present
    // through where focus-stealing prevention would only mark the window as wanting attention.
    const std::string token = take_activation_token();
#ifdef GDK_WINDOWING_WAYLAND
    if (!token.empty() && gdk != nullptr && GDK_IS_WAYLAND_WINDOW(gdk)) {
        // GDK's present activates the surface with the display's startup id and then forgets it:
        // one activation, with the token. A startup id set on the window would activate at once
        // and leave the present to ask for a token of its own, which the compositor only takes as
        // a wish for attention.
        gdk_wayland_display_set_startup_notification_id(gdk_window_get_display(gdk), token.c_str());
        gtk_window_present_with_time(window_, GDK_CURRENT_TIME);
        return success();
    }
#endif
    // On X11 the id carries the time of the user's action, which becomes the window's user time.
    if (!token.empty()) gtk_window_set_startup_id(window_, token.c_str());
    if (gdk != nullptr && GDK_IS_X11_WINDOW(gdk)) stamp = gdk_x11_get_server_time(gdk);
    gtk_window_present_with_time(window_, stamp);
    return success();
}

// GTK sends a move or resize of a mapped window with its next layout pass, but a state change at
// once. Sending the pending geometry first lets the window manager see the normal geometry before
// the state, so that it is what the window returns to.
void WebWindow::send_pending_geometry() {
    if (gtk_widget_get_mapped(GTK_WIDGET(window_))) gtk_container_check_resize(GTK_CONTAINER(window_));
}

Result<void> WebWindow::maximize() {
    if (auto ok = alive(); !ok) return ok;
    send_pending_geometry();
    gtk_window_maximize(window_);
    return success();
}

Result<void> WebWindow::set_fullscreen(bool on) {
    if (auto ok = alive(); !ok) return ok;
    if (on) {
        send_pending_geometry();
        gtk_window_fullscreen(window_);
    } else {
        gtk_window_unfullscreen(window_);
    }
    return success();
}

Result<void> WebWindow::set_decorations(bool on) {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_set_decorated(window_, on ? TRUE : FALSE);
    return success();
}

Result<void> WebWindow::set_title(const std::string& title) {
    if (auto ok = alive(); !ok) return ok;
    gtk_window_set_title(window_, title.c_str());
    return success();
}

Result<void> WebWindow::set_position(int32_t x, int32_t y) {
    if (auto ok = alive(); !ok) return ok;
    position_requested_ = true;
    double scale = scale_factor();
    gtk_window_move(window_, to_logical(x, scale), to_logical(y, scale));
    return success();
}

Result<void> WebWindow::set_size(uint32_t width, uint32_t height) {
    if (auto ok = alive(); !ok) return ok;
    double scale = scale_factor();
    gtk_window_resize(window_, to_logical(width, scale), to_logical(height, scale));
    return success();
}

Result<void> WebWindow::set_overlay_icon(std::optional<std::vector<uint8_t>>, uint32_t, uint32_t, const std::string&) {
    // GTK has no task-bar overlay image. The launchers' badge protocol stands for it, and it
    // shows a number: set_badge_count carries the badge here.
    return alive();
}

Result<void> WebWindow::set_badge_count(std::optional<uint32_t> count) {
    if (auto ok = alive(); !ok) return ok;
    return send_launcher_update(app_id_, count);
}

Result<void> WebWindow::navigate(const std::string& url) {
    if (auto ok = alive(); !ok) return ok;
    webkit_web_view_load_uri(view_, url.c_str());
    return success();
}

Result<void> WebWindow::reload() {
    if (auto ok = alive(); !ok) return ok;
    // The engine starts a new web process for it when the old one has gone.
    if (webkit_web_view_get_uri(view_) == nullptr) return Error{"the web view has no page to reload"};
    webkit_web_view_reload(view_);
    return success();
}

Result<void> WebWindow::reload_in_new_process() {
    if (auto ok = alive(); !ok) return ok;
    if (webkit_web_view_get_uri(view_) == nullptr) return Error{"the web view has no page to reload"};
    // A stuck process would take the reload and never answer it: it is killed first (even a
    // stopped one), and the reload starts the page in a new process.
    webkit_web_view_terminate_web_process(view_);
    webkit_web_view_reload(view_);
    return success();
}

bool WebWindow::is_visible() const { return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool WebWindow::is_decorated() const { return window_ != nullptr && gtk_window_get_decorated(window_); }

double WebWindow::scale_factor() const {
    if (window_ == nullptr) return 1.0;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
    return scale > 0 ? scale : 1.0;
}

FrameInsets WebWindow::frame_insets() const {
    const double scale = scale_factor();
    auto physical = [scale](const FrameInsets& f) {
        auto p = [scale](uint32_t v) { return static_cast<uint32_t>(std::lround(v * scale)); };
        return FrameInsets{p(f.left), p(f.top), p(f.right), p(f.bottom)};
    };
    if (window_ == nullptr) return {};
    if (!on_x11(window_)) return physical(client_side_frame());
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
        return physical(last_frame_.value_or(kUnframedGuess));
    }
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    int x = 0, y = 0;
    gdk_window_get_origin(gdk, &x, &y);
    const int width = gdk_window_get_width(gdk), height = gdk_window_get_height(gdk);
    auto inset = [](int v) { return static_cast<uint32_t>(std::max(v, 0)); };
    FrameInsets measured{inset(x - frame.x), inset(y - frame.y), inset(frame.x + frame.width - x - width),
                         inset(frame.y + frame.height - y - height)};
    const bool none = measured.left == 0 && measured.top == 0 && measured.right == 0 && measured.bottom == 0;
    // No frame yet on a window just mapped is the window manager not having framed it yet; one
    // larger than a window manager would draw is a reading taken mid-reparenting.
    if ((none && !last_frame_) || measured.top > 200 || measured.left > 200) {
        return physical(last_frame_.value_or(kUnframedGuess));
    }
    last_frame_ = measured;
    return physical(measured);
}

FrameInsets WebWindow::client_side_frame() const {
    if (!gtk_window_get_decorated(window_)) return {};
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return last_frame_.value_or(kClientSideGuess);
    // The surface holds title bar and shadows; the size GTK reports leaves both out. Only their
    // sums count where the window system tells no place, so the sides share the width evenly and
    // the bottom shadow is taken to match them.
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    const int dx = gdk_window_get_width(gdk) - width, dy = gdk_window_get_height(gdk) - height;
    if (dx < 0 || dy < 0 || dx > 400 || dy > 400) return last_frame_.value_or(kClientSideGuess);
    const auto sides = static_cast<uint32_t>(dx), extra = static_cast<uint32_t>(dy);
    const uint32_t bottom = std::min(sides / 2, extra);
    const FrameInsets measured{sides / 2, extra - bottom, sides - sides / 2, bottom};
    last_frame_ = measured;
    return measured;
}

void WebWindow::report_frame() {
    const std::optional<FrameInsets> before = last_frame_;
    (void)frame_insets();
    const bool changed =
        last_frame_ && (!before || before->left != last_frame_->left || before->top != last_frame_->top ||
                        before->right != last_frame_->right || before->bottom != last_frame_->bottom);
    if (changed) sink_.on_window_event(WindowEvent{WindowEventKind::Framed});
}

bool WebWindow::knows_position() const {
    // Wayland never tells a client where its window is, nor lets it choose.
    if (window_ == nullptr || !on_x11(window_)) return false;
    // A window just mapped reports 0, 0 until the window system has told it where it is.
    return seen_on_screen_ || position_requested_ || configured_on_screen_;
}

PhysicalRect WebWindow::rect() const {
    if (window_ == nullptr) return last_rect_;
    if (seen_on_screen_ && !gtk_widget_get_mapped(GTK_WIDGET(window_))) return last_rect_;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window_, &x, &y);
    gtk_window_get_size(window_, &width, &height);
    double scale = scale_factor();
    return PhysicalRect{static_cast<int32_t>(std::lround(x * scale)), static_cast<int32_t>(std::lround(y * scale)),
                        static_cast<uint32_t>(std::lround(std::max(width, 0) * scale)),
                        static_cast<uint32_t>(std::lround(std::max(height, 0) * scale))};
}

}  // namespace dravlen::fw::gtk
