#pragma once
// One top-level GTK window holding one web view, reporting to the core's WindowSink.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "framework/backends/gtk/platform/bridge_host.hpp"
#include "framework/backends/gtk/platform/web_engine.hpp"
#include "framework/core/platform/platform.hpp"

namespace dravlen::fw::gtk {

class WebWindow final : public PlatformWindow {
public:
    // `icons`: the application icon as PNG files of several sizes, for the window manager to pick from.
    static Result<std::unique_ptr<WebWindow>> create(WebEngine& engine, const WindowSpec& attrs, WindowSink& sink,
                                                     std::span<const std::span<const unsigned char>> icons = {});
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    Result<void> maximize() override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_title(const std::string& title) override;
    Result<void> set_position(int32_t x, int32_t y) override;
    Result<void> set_size(uint32_t width, uint32_t height) override;
    Result<void> set_overlay_icon(std::optional<std::vector<uint8_t>> rgba, uint32_t width, uint32_t height,
                                  const std::string& description) override;
    Result<void> set_badge_count(std::optional<uint32_t> count) override;
    Result<void> navigate(const std::string& url) override;
    Result<void> reload() override;
    Result<void> reload_in_new_process() override;

    bool is_visible() const override;
    bool is_minimized() const override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
    bool is_maximized() const override { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
    bool is_fullscreen() const override { return state_ & GDK_WINDOW_STATE_FULLSCREEN; }
    bool is_decorated() const override;
    PhysicalRect rect() const override;
    double scale_factor() const override;
    FrameInsets frame_insets() const override;
    bool knows_position() const override;

private:
    WebWindow(WebEngine& engine, const WindowSpec& attrs, WindowSink& sink,
              std::span<const std::span<const unsigned char>> icons);
    Result<void> alive() const;
    void report_geometry();
    void report_frame();
    // Title bar and shadows GTK draws itself, in logical pixels.
    FrameInsets client_side_frame() const;
    void send_pending_geometry();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_geometry_settled(gpointer self);
    void schedule_geometry_report();
    void cancel_geometry_report();
    void let_go();
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                              gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
    static gboolean on_page_message(WebKitWebView*, WebKitUserMessage* message, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_responsive_changed(WebKitWebView*, GParamSpec*, gpointer self);
    void mark_subframe_only(const std::string& uri, bool user_gesture);

    WindowSink& sink_;
    std::string label_;
    std::string app_id_;
    BridgeHost bridge_;
    GtkWindow* window_ = nullptr;  // null once GTK destroyed it
    WebKitWebView* view_ = nullptr;
    GdkWindowState state_ = static_cast<GdkWindowState>(0);
    // The geometry last seen while the window was on screen: an unmapped window reports no
    // place of its own (GTK answers 0, 0), so this is what it has while hidden.
    PhysicalRect last_rect_{};
    bool seen_on_screen_ = false;
    bool position_requested_ = false;
    bool configured_on_screen_ = false;  // the window system reported a geometry since it was mapped
    // The frame the window manager drew the last time the window was on screen, logical pixels.
    mutable std::optional<FrameInsets> last_frame_;
    // Minimised by minimize() and not brought back since (Wayland only reports it this way).
    bool minimized_here_ = false;
    guint geometry_report_ = 0;  // idle source of the pending geometry report
    // Addresses allowed only as subframes, with whether the user started them, until the web
    // process reports one of them as stopped top-level load (oldest dropped first).
    std::deque<std::pair<std::string, bool>> subframe_only_;
};

}  // namespace dravlen::fw::gtk
