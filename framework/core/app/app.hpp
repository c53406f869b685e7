#pragma once
// The application handle: what the program's code holds to reach windows, the tray, events, shared
// state, the worker pool and the facilities. Built once by AppBuilder from the build-time context.

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "framework/core/app/facility.hpp"
#include "framework/core/assets/asset_table.hpp"
#include "framework/core/app/tray.hpp"
#include "framework/core/app/window.hpp"
#include "framework/core/bridge/bridge_call.hpp"
#include "framework/core/bridge/router.hpp"
#include "framework/core/capabilities/registry.hpp"
#include "framework/core/events/event_hub.hpp"
#include "framework/core/events/page_event_queue.hpp"
#include "framework/core/platform/platform.hpp"
#include "framework/core/runtime/worker_pool.hpp"
#include "framework/core/state/state_registry.hpp"
#include "framework/core/url/asset_origin.hpp"

namespace dravlen::fw {

struct PackageInfo {
    std::string name;
    std::string version;
    std::string description;
    std::string identifier;
};

struct AppContext {
    PackageInfo package;
    std::string asset_scheme;
    std::string asset_host;
    std::vector<std::string> capabilities;  // enabled capability documents, in order
    std::function<Result<AssetResponse>(std::string_view path)> assets;
    // Addresses whose origins the web engine may start connecting to while a local document
    // loads, asked anew for every document request. They travel as a "Link: <origin>;
    // rel=preconnect" header on the document's response: a hint the engine may ignore, and
    // nothing depends on it.
    std::function<std::vector<std::string>(App&, const url::Url& request)> preconnect;
};

// What the window-event listener sees; calling prevent_close() on a close request keeps the window.
struct WindowEventContext {
    Window& window;
    const WindowEvent& event;
    bool close_prevented = false;
    void prevent_close() { close_prevented = true; }
};

using WindowEventListener = std::function<void(App&, WindowEventContext&)>;
using SetupHook = std::function<Result<void>(App&)>;

class App {
public:
    App(Platform& platform, AppContext context);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the event loop; the setup hook runs once when it is ready. Returns the exit code.
    int run();
    // Ends the loop with this code; facilities then persist (window state) before run() returns.
    // Thread-safe.
    void exit(int code);
    // For a facility during build: this process must end with `code` without starting (a later
    // copy of a single-instance program).
    void end_before_start(int code) { early_exit_ = code; }
    bool ends_before_start() const { return early_exit_.has_value(); }

    const PackageInfo& package() const { return context_.package; }
    Platform& platform() { return platform_; }
    StateRegistry& state() { return state_; }
    CapabilityRegistry& capabilities() { return capabilities_; }
    EventHub& listeners() { return events_; }

    // Sends an event to every in-process listener and to every listening frame of every window
    // (the frames collect it with their waiting "event:poll"). Thread-safe.
    void emit(std::string_view event, const Json& payload);

    Result<Window*> create_window(WindowOptions options);
    Window* window(std::string_view label);
    Result<Tray*> create_tray(TrayOptions options);
    Tray* tray(std::string_view id);

    // Where the program's own pages live; an address is one of them only when its whole origin is
    // this one.
    AssetOrigin asset_origin() const { return AssetOrigin(context_.asset_scheme, context_.asset_host); }
    // The address of a local asset, e.g. asset_url("/index.html") -> dravlen-app://app.invalid/index.html
    std::string asset_url(std::string_view path) const;
    Result<AssetResponse> serve_asset(std::string_view path) const;
    // A request a web view made under the asset scheme: served only on the one local origin, so
    // no other host under the scheme can pass for the program's own pages.
    // A document gets the preconnect hint of the context.
    Result<AssetResponse> serve_asset_url(std::string_view url);

    void spawn_blocking(std::function<void()> job) { pool_.spawn(std::move(job)); }
    void post_to_main(Task task) { platform_.post_to_main(std::move(task)); }

    // Entry of the command bridge, for a call a window's sink received: the envelope is read, the
    // caller's rights are checked on the command name, window and frame, and only then are the
    // arguments parsed. A page (window and origin) has at most kMaxPendingCalls calls waiting for
    // an answer. One answer through `reply`, on the event-loop thread. Call it on that thread.
    void on_bridge_call(std::string_view window_label, const BridgeCall& call, BridgeReply reply);
    // Whether a frame may use an engine feature: only what a capability applying to the frame
    // grants ("web:allow-camera", ...). Notifications never: the program has its own command.
    bool allows_web_permission(std::string_view window_label, const WebPermissionRequest& request) const;
    // The same for a call whose arguments are already JSON (the program's own code, tests).
    void invoke(Invocation call, CallReply reply);
    template <class Deliver>
        requires(!std::same_as<std::remove_cvref_t<Deliver>, CallReply> && std::invocable<Deliver&, Result<Json>>)
    void invoke(Invocation call, Deliver deliver) {
        invoke(std::move(call), CallReply(std::move(deliver)));
    }
    static constexpr size_t kMaxPendingCalls = 16;

    template <class F>
    F* facility() {
        for (auto& f : facilities_) {
            if (auto* typed = dynamic_cast<F*>(f.get())) return typed;
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Facility>>& facilities() const { return facilities_; }

private:
    friend class AppBuilder;
    friend class Window;

    void dispatch_window_event(Window& window, const WindowEvent& event, bool* close_prevented);
    void route(Invocation call, std::optional<std::string_view> args_text, CallReply reply);
    void emit_on_main(std::string name, Json payload);
    // Each facility's last saving, once: at the end of the session or after the loop, whichever
    // comes first.
    void finish_facilities();
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    Platform& platform_;
    // The thread that builds the app runs its loop; work from any other thread is posted there.
    const std::thread::id main_thread_ = std::this_thread::get_id();
    AppContext context_;
    StateRegistry state_;
    CapabilityRegistry capabilities_;
    EventHub events_;
    CommandRouter router_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    WindowEventListener window_listener_;
    SetupHook setup_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<std::unique_ptr<Tray>> trays_;
    // Calls waiting for an answer per page; shared with the answers, which may outlive a dispatch.
    std::shared_ptr<std::map<std::string, size_t>> pending_ = std::make_shared<std::map<std::string, size_t>>();
    PageEventQueue page_events_;
    WorkerPool pool_;
    int exit_code_ = 0;
    bool facilities_finished_ = false;
    std::optional<int> early_exit_;
};

class AppBuilder {
public:
    AppBuilder& facility(std::unique_ptr<Facility> f);
    // Program commands; each also gets its "allow-" and "deny-" permission.
    AppBuilder& command(std::string name, SyncCommand fn);
    AppBuilder& async_command(std::string name, AsyncCommand fn);
    AppBuilder& on_window_event(WindowEventListener listener);
    AppBuilder& setup(SetupHook hook);

    // Resolves the capabilities, initialises the facilities in registration order.
    Result<std::unique_ptr<App>> build(Platform& platform, AppContext context);

private:
    struct Command {
        std::string name;
        SyncCommand sync;
        AsyncCommand async;
    };
    std::vector<std::unique_ptr<Facility>> facilities_;
    std::vector<Command> commands_;
    WindowEventListener window_listener_;
    SetupHook setup_;
};

}  // namespace dravlen::fw
