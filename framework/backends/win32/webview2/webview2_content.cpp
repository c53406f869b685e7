#include "framework/backends/win32/webview2/webview2_content.hpp"

#include <windows.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/backends/win32/webview2/com_handler.hpp"
#include "framework/backends/win32/webview2/scripts.hpp"
#include "framework/core/url/url.hpp"

namespace dravlen::fw::win32 {

using Microsoft::WRL::ComPtr;

namespace {

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using BrowserVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

std::string hresult_text(HRESULT hr) {
    char buf[16];
    wsprintfA(buf, "0x%08lX", static_cast<unsigned long>(hr));
    return buf;
}

std::filesystem::path own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

bool starts_with_origin(std::string_view url, std::string_view origin) {
    if (origin.empty() || url.size() < origin.size()) return false;
    if (url.substr(0, origin.size()) != origin) return false;
    // "http://app.invalid" must not let "http://app.invalid.example.com" through.
    return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
           url[origin.size()] == '#';
}

// What the transport half says of the user's input (webview2_bridge.js, for the core's input
// rule): a gesture of the user in the frame whose channel carries it, or the top page seeing the
// user go into a frame.
constexpr std::string_view kActivationReport = "dravlen-input:activation";
constexpr std::string_view kElsewhereReport = "dravlen-input:elsewhere";

// The answer as the transport half reads it: {id, ok, value} or {id, ok, error}.
std::string answer_message(std::uint64_t id, const BridgeAnswer& answer) {
    if (answer) return "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"value\":" + *answer + "}";
    nlohmann::ordered_json out = {{"id", id}, {"ok", false}, {"error", answer.error()}};
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A registered event: how to take it off again.
struct Subscription {
    std::function<void(EventRegistrationToken)> remove;
    EventRegistrationToken token{};
};

void unsubscribe(std::vector<Subscription>& subscriptions) {
    for (auto& s : subscriptions) s.remove(s.token);
    subscriptions.clear();
}

// What went wrong, in words the user's notification can carry; the engine gives only a number.
std::string interrupt_text(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    if (reason >= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED &&
        reason <= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH) {
        return "the file could not be written";
    }
    if (reason >= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED &&
        reason <= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST) {
        return "the network connection failed";
    }
    if (reason >= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED &&
        reason <= COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT) {
        return "the server did not send the file";
    }
    return "the download was interrupted";
}

// The runtime's words for a top-level load that got no answer from the workbench's host at all:
// no connection, no name, no secure channel, a connection lost on the way. Anything else it
// completes unsuccessfully (a cancel, a navigation that replaced it, a sign-in prompt, window.stop,
// a status it cannot place) leaves the page to the engine, as the runtime's own reference advises
// (learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs).
const char* no_answer_reason(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
            return "cannot connect";
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
            return "host name not resolved";
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
            return "server unreachable";
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
            return "timed out";
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
            return "disconnected";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
            return "connection reset";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
            return "connection aborted";
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
            return "invalid server response";
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
            return "no secure connection";
        default:
            return nullptr;
    }
}

// One download as the core sees it. The engine's event arguments are good only while the
// DownloadStarting event runs: a destination can be set only then, and a cancel later goes to the
// operation itself.
class Download final : public PlatformDownload {
public:
    Download(ComPtr<ICoreWebView2DownloadOperation> operation, ICoreWebView2DownloadStartingEventArgs* args)
        : operation_(std::move(operation)), args_(args) {}

    void set_destination(const std::filesystem::path& path) override {
        if (args_ != nullptr) args_->put_ResultFilePath(path.wstring().c_str());
    }
    void cancel() override {
        if (cancelled_) return;
        cancelled_ = true;
        if (args_ != nullptr) {
            args_->put_Cancel(TRUE);
        } else if (operation_) {
            operation_->Cancel();
        }
    }
    bool cancelled() const { return cancelled_; }
    void event_over() { args_ = nullptr; }
    // The adapter goes: the engine's objects are let go, whoever still holds this.
    void release() {
        unsubscribe(subscriptions);
        operation_.Reset();
        args_ = nullptr;
    }

    DownloadId id = 0;
    bool ended = false;
    std::vector<Subscription> subscriptions;

private:
    ComPtr<ICoreWebView2DownloadOperation> operation_;
    ICoreWebView2DownloadStartingEventArgs* args_;
    bool cancelled_ = false;
};

class WebView2Content final : public WebContent {
public:
    WebView2Content(HWND parent, WindowSink& sink, WebContentOptions options, WebView2Config config)
        : parent_(parent), sink_(sink), options_(std::move(options)), config_(std::move(config)) {}

    ~WebView2Content() override {
        *alive_ = false;
        for (auto& frame : frames_) unsubscribe(frame.second.subscriptions);
        for (auto& download : downloads_) download->release();
        unsubscribe(subscriptions_);
        if (controller_) controller_->Close();
        frames_.clear();
        webview_.Reset();
        controller_.Reset();
        environment_.Reset();
        // The loader stays loaded: the engine's threads may still run its code after Close.
    }

    Result<void> start() {
        std::filesystem::path loader = config_.loader.empty() ? own_folder() / L"WebView2Loader.dll" : config_.loader;
        HMODULE module = LoadLibraryExW(loader.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module == nullptr) return Error{"the WebView2 loader " + loader.string() + " cannot be loaded"};
        auto create = reinterpret_cast<CreateEnvironmentFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
        auto version = reinterpret_cast<BrowserVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
        if (create == nullptr || version == nullptr) return Error{"the WebView2 loader lacks its entry points"};
        create_environment_ = create;

        LPWSTR found = nullptr;
        HRESULT hr = version(nullptr, &found);
        std::string runtime = take_string(found);
        if (FAILED(hr) || runtime.empty()) {
            return Error{"the Microsoft Edge WebView2 Runtime is not installed (" + hresult_text(hr) + ")",
                         ErrorKind::WebEngineUnavailable};
        }

        // Queued first, so that it comes first even if the engine were ready before the environment
        // call returned.
        pending_.push_back([this] { (void)navigate_now(options_.first_url); });
        return create_environment();
    }

    // A creation step that failed in its completion handler. E_ACCESSDENIED: the profile folder
    // cannot be written; ERROR_INVALID_STATE: another process uses it with other options.
    HRESULT failed(const char* what, HRESULT result) {
        if (result == S_OK) result = E_FAIL;
        std::string why;
        if (result == E_ACCESSDENIED) why = ": the profile folder " + options_.user_data_folder.string() + " cannot be used";
        if (result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
            why = ": the profile folder " + options_.user_data_folder.string() + " is in use by another program";
        }
        sink_.on_web_engine_failed(Error{"the WebView2 " + std::string(what) + " cannot be created (" +
                                             hresult_text(result) + ")" + why,
                                         ErrorKind::WebEngineUnavailable});
        return S_OK;
    }

    void set_bounds(const RECT& client) override {
        // A minimised window's client area is empty; the page keeps its layout for the restore.
        if (client.right <= client.left || client.bottom <= client.top) return;
        bounds_ = client;
        if (controller_) controller_->put_Bounds(client);
    }

    // Hidden, the engine throttles the page's timers and painting but still runs its script and
    // delivers its messages, so the workbench keeps its events and its badge. Left visible while
    // its window is hidden during a load, the real engine shows nothing once the window is shown.
    void set_visible(bool visible) override {
        if (visible == visible_) return;
        visible_ = visible;
        if (!controller_) return;
        if (visible) controller_->put_Bounds(bounds_);
        controller_->put_IsVisible(visible ? TRUE : FALSE);
    }

    void parent_moved() override {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }

    // The runtime's low level trims the page's memory and may swap it out while its script keeps
    // running, which TrySuspend would stop: the workbench's timers and connections carry the badge.
    void set_memory_target(MemoryTarget target) override {
        memory_target_ = target;
        tell_memory_target();
    }

    void focus() override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    Result<void> navigate(const std::string& url) override {
        if (!ready_) {
            pending_.push_back([this, url] { (void)navigate_now(url); });
            return success();
        }
        return navigate_now(url);
    }

    Result<void> reload() override {
        if (!webview_ || engine_closed_) return Error{"the web view is gone"};
        HRESULT hr = webview_->Reload();
        if (FAILED(hr)) return Error{"the web view cannot reload (" + hresult_text(hr) + ")"};
        return success();
    }

    // The closed controller answers nothing any more; its objects are kept until the new engine is
    // there, since this may run inside one of their own event handlers.
    Result<void> renew(const std::string& url) override {
        for (auto& frame : frames_) unsubscribe(frame.second.subscriptions);
        frames_.clear();
        for (auto& download : downloads_) download->release();
        downloads_.clear();
        unsubscribe(subscriptions_);
        if (controller_) controller_->Close();
        retired_.push_back(std::move(webview_));
        retired_.push_back(std::move(controller_));
        retired_.push_back(std::move(environment_));
        engine_closed_ = false;
        top_navigation_.reset();
        ready_ = false;
        pending_.clear();
        pending_.push_back([this, url] { (void)navigate_now(url); });
        return create_environment();
    }

private:
    Result<void> create_environment() {
        std::error_code ec;
        std::filesystem::create_directories(options_.user_data_folder, ec);
        std::weak_ptr<bool> alive = alive_;
        ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done;
        done.Attach(make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [this, alive](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                if (alive.expired() || !*alive.lock()) return S_OK;
                retired_.clear();
                if (FAILED(result) || environment == nullptr) return failed("environment", result);
                environment_ = environment;
                return create_controller();
            }));
        HRESULT hr = create_environment_(nullptr, options_.user_data_folder.wstring().c_str(), nullptr, done.Get());
        if (FAILED(hr)) return Error{"the WebView2 environment cannot be created (" + hresult_text(hr) + ")"};
        return success();
    }

    // Which process went, in the core's terms; the core decides what comes next. Documented at
    // learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events.
    void subscribe_process_failed(ICoreWebView2* wv) {
        subscribe(subscriptions_, wv, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                  [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
                      COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                      if (args == nullptr || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                      on_process_failed(kind);
                      return S_OK;
                  });
    }

    void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        switch (kind) {
            case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
                // The controller is closed for good: nothing but a new engine brings the page back.
                engine_closed_ = true;
                sink_.on_content_ended(ContentEnd{ContentEndKind::EngineEnded, "browser process exited"});
                return;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
                sink_.on_content_ended(ContentEnd{ContentEndKind::Crashed, "render process exited"});
                return;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
                sink_.on_content_ended(ContentEnd{ContentEndKind::Unresponsive, "render process unresponsive"});
                return;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED:
                sink_.on_content_ended(ContentEnd{ContentEndKind::FrameEnded, "frame render process exited"});
                return;
            case COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED:
                sink_.on_content_ended(ContentEnd{ContentEndKind::GpuEnded, "gpu process exited"});
                return;
            default:
                // Helper processes (utility, sandbox, plug-ins) come back by themselves and take no
                // page with them.
                return;
        }
    }

    struct Frame {
        ComPtr<ICoreWebView2Frame2> frame;
        std::uint64_t document = 0;  // counts the documents the frame has shown
        std::vector<Subscription> subscriptions;
    };

    // Where an answer goes: the frame, and the document that asked, so that an answer never
    // reaches the next page the frame shows.
    struct Caller {
        std::uint64_t frame = 0;  // 0: the top frame
        std::uint64_t document = 0;
    };

    HRESULT create_controller() {
        std::weak_ptr<bool> alive = alive_;
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done;
        done.Attach(make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
            [this, alive](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                if (alive.expired() || !*alive.lock()) return S_OK;
                if (FAILED(result) || controller == nullptr) return failed("controller", result);
                controller_ = controller;
                if (FAILED(controller_->get_CoreWebView2(&webview_)) || !webview_) return failed("web view", E_FAIL);
                if (HRESULT hr = configure(); FAILED(hr)) return failed("bridge script", hr);
                return S_OK;
            }));
        return environment_->CreateCoreWebView2Controller(parent_, done.Get());
    }

    void tell_memory_target() {
        if (!webview_) return;  // told once the engine is made
        ComPtr<ICoreWebView2_19> levels;
        // A runtime older than the level has no way to hear it; the page runs as before.
        if (FAILED(webview_.As(&levels)) || !levels) return;
        levels->put_MemoryUsageTargetLevel(memory_target_ == MemoryTarget::Low
                                               ? COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW
                                               : COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
    }

    HRESULT configure() {
        ComPtr<ICoreWebView2Settings> settings;
        if (SUCCEEDED(webview_->get_Settings(&settings)) && settings) {
            settings->put_IsWebMessageEnabled(TRUE);
            // On for cut, copy, paste and spelling in text fields; the page's own menu (reload,
            // back, save as, print) is taken away below.
            settings->put_AreDefaultContextMenusEnabled(TRUE);
            settings->put_AreDevToolsEnabled(options_.dev_tools ? TRUE : FALSE);
            settings->put_IsStatusBarEnabled(FALSE);
            settings->put_AreHostObjectsAllowed(FALSE);
            // Reload and Back would leave the workbench (Back lands on the local page); print and
            // find are not its features. The page still gets every key.
            ComPtr<ICoreWebView2Settings3> keys;
            if (SUCCEEDED(settings.As(&keys)) && keys) keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        }
        controller_->put_Bounds(bounds_);
        controller_->put_IsVisible(visible_ ? TRUE : FALSE);
        // A new engine starts at the normal level; one made while the window is in the tray is
        // told at once.
        if (memory_target_ == MemoryTarget::Low) tell_memory_target();

        subscribe_top();
        if (!config_.asset_origin.empty()) {
            std::wstring filter = widen(config_.asset_origin + "/*");
            // Said outright where the runtime can: documents' requests only, which is what the
            // older call means on current runtimes.
            ComPtr<ICoreWebView2_22> kinds;
            if (SUCCEEDED(webview_.As(&kinds)) && kinds) {
                kinds->AddWebResourceRequestedFilterWithRequestSourceKinds(
                    filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
            } else {
                webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
            }
        }
        // The bridge must be in place before the first page: the queued navigations wait for it.
        std::weak_ptr<bool> alive = alive_;
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> added;
        added.Attach(make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            [this, alive](HRESULT, LPCWSTR) -> HRESULT {
                if (alive.expired() || !*alive.lock()) return S_OK;
                become_ready();
                return S_OK;
            }));
        HRESULT hr = webview_->AddScriptToExecuteOnDocumentCreated(widen(bridge_scripts()).c_str(), added.Get());
        // Without its bridge a page would run powerless and the shell would wait forever for it.
        if (FAILED(hr)) return hr;
        return S_OK;
    }

    void become_ready() {
        if (ready_) return;
        ready_ = true;
        auto pending = std::move(pending_);
        for (auto& fn : pending) fn();
    }

    Result<void> navigate_now(const std::string& url) {
        if (!webview_) return Error{"the web view is gone"};
        ++own_navigations_;
        HRESULT hr = webview_->Navigate(widen(url).c_str());
        if (FAILED(hr)) {
            --own_navigations_;
            return Error{"the web view cannot load " + url + " (" + hresult_text(hr) + ")"};
        }
        return success();
    }

    template <class Interface, class Add, class Remove, class Fn>
    void subscribe(std::vector<Subscription>& into, Interface* source, Add add, Remove remove, Fn fn) {
        using Handler = typename std::remove_pointer_t<typename FirstArg<Add>::type>;
        std::weak_ptr<bool> alive = alive_;
        ComPtr<Handler> handler;
        handler.Attach(make_handler<Handler>([alive, fn](auto... args) -> HRESULT {
            if (alive.expired() || !*alive.lock()) return S_OK;
            return fn(args...);
        }));
        Subscription s;
        if (FAILED((source->*add)(handler.Get(), &s.token))) return;
        ComPtr<Interface> keep(source);
        s.remove = [keep, remove](EventRegistrationToken token) { (keep.Get()->*remove)(token); };
        into.push_back(std::move(s));
    }

    template <class Method>
    struct FirstArg;
    template <class C, class A, class B>
    struct FirstArg<HRESULT (STDMETHODCALLTYPE C::*)(A, B)> {
        using type = A;
    };

    void subscribe_top() {
        ICoreWebView2* wv = webview_.Get();
        subscribe_process_failed(wv);
        subscribe(subscriptions_, wv, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      return on_navigation_starting(args, NavigationFrame::Main);
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_FrameNavigationStarting,
                  &ICoreWebView2::remove_FrameNavigationStarting,
                  [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                      return on_navigation_starting(args, NavigationFrame::Sub);
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_NavigationCompleted,
                  &ICoreWebView2::remove_NavigationCompleted,
                  [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                      return on_navigation_completed(args);
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_SourceChanged, &ICoreWebView2::remove_SourceChanged,
                  [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs* args) -> HRESULT {
                      BOOL fresh = TRUE;
                      args->get_IsNewDocument(&fresh);
                      note_top_address(fresh != FALSE);
                      return S_OK;
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_PermissionRequested,
                  &ICoreWebView2::remove_PermissionRequested,
                  [this](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                      return on_permission(args);
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                  [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                      ++top_document_;
                      return S_OK;
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_NewWindowRequested,
                  &ICoreWebView2::remove_NewWindowRequested,
                  [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                      return on_new_window(args);
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_WebMessageReceived,
                  &ICoreWebView2::remove_WebMessageReceived,
                  [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                      return on_message(args, Caller{0, top_document_});
                  });
        subscribe(subscriptions_, wv, &ICoreWebView2::add_WebResourceRequested,
                  &ICoreWebView2::remove_WebResourceRequested,
                  [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                      return on_resource(args);
                  });
        ComPtr<ICoreWebView2_11> wv11;
        if (!options_.dev_tools && SUCCEEDED(webview_.As(&wv11)) && wv11) {
            subscribe(subscriptions_, wv11.Get(), &ICoreWebView2_11::add_ContextMenuRequested,
                      &ICoreWebView2_11::remove_ContextMenuRequested,
                      [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) -> HRESULT {
                          ComPtr<ICoreWebView2ContextMenuTarget> target;
                          BOOL editable = FALSE;
                          if (SUCCEEDED(args->get_ContextMenuTarget(&target)) && target) target->get_IsEditable(&editable);
                          // Taken and nothing shown: no menu outside a text field.
                          if (!editable) args->put_Handled(TRUE);
                          return S_OK;
                      });
        }
        ComPtr<ICoreWebView2_4> wv4;
        if (SUCCEEDED(webview_.As(&wv4)) && wv4) {
            subscribe(subscriptions_, wv4.Get(), &ICoreWebView2_4::add_FrameCreated,
                      &ICoreWebView2_4::remove_FrameCreated,
                      [this](ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) { return on_frame(args); });
            subscribe(subscriptions_, wv4.Get(), &ICoreWebView2_4::add_DownloadStarting,
                      &ICoreWebView2_4::remove_DownloadStarting,
                      [this](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                          return on_download(args);
                      });
        }
    }

    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args, NavigationFrame frame) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        // The engine calls the host's own Navigate "user-initiated"; the next top-frame navigation
        // after one is taken for it. Should the page's own come first instead, it loses a gesture
        // it may have had, never gains one.
        if (frame == NavigationFrame::Main && own_navigations_ > 0) {
            --own_navigations_;
            user = FALSE;
        }
        NavigationRequest request{take_string(uri), frame, false, user != FALSE};
        NavigationVerdict verdict = sink_.on_navigation(request);
        // The engine names the frame, so a "subframe only" answer can only be honoured here for a
        // subframe; for the top frame it is a refusal.
        bool load = verdict == NavigationVerdict::Load ||
                    (verdict == NavigationVerdict::LoadInSubframeOnly && frame == NavigationFrame::Sub);
        if (!load) {
            args->put_Cancel(TRUE);
        } else if (frame == NavigationFrame::Main) {
            UINT64 id = 0;
            if (SUCCEEDED(args->get_NavigationId(&id))) top_navigation_ = TopNavigation{id, request.url};
        }
        return S_OK;
    }

    // Only the top page's latest navigation counts: an earlier one the engine completes after the
    // next began was replaced, not lost, and a frame's never reaches this event.
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
        UINT64 id = 0;
        if (args == nullptr || FAILED(args->get_NavigationId(&id)) || !top_navigation_ || top_navigation_->id != id) {
            return S_OK;
        }
        TopNavigation navigation = *top_navigation_;
        top_navigation_.reset();
        BOOL success = TRUE;
        if (FAILED(args->get_IsSuccess(&success)) || success != FALSE || navigation.became_download) return S_OK;
        // A server that answered with any status sent a page of its own; older runtimes lack the
        // status, and then the error status alone decides.
        ComPtr<ICoreWebView2NavigationCompletedEventArgs2> status;
        int http = 0;
        if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&status))) && status) status->get_HttpStatusCode(&http);
        if (http != 0) return S_OK;
        COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        if (FAILED(args->get_WebErrorStatus(&error))) return S_OK;
        const char* reason = no_answer_reason(error);
        if (reason == nullptr) return S_OK;
        // The core answers by navigating to a page of its own, or leaves the engine's in place.
        sink_.on_load_failed(LoadFailure{navigation.url, reason});
        return S_OK;
    }

    // Left at its default the engine would ask the user and keep the answer in the profile for
    // every later page of the origin; here the core decides each request and nothing is kept.
    HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
        ComPtr<ICoreWebView2PermissionRequestedEventArgs3> keep;
        if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&keep))) && keep) keep->put_SavesInProfile(FALSE);
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
        args->get_PermissionKind(&kind);
        WebPermissionRequest request;
        request.url = take_string(uri);
        // The engine names only the asking origin: the top page's own is taken for the top page,
        // any other for a frame.
        request.frame = same_origin(request.url, top_page_url()) ? NavigationFrame::Main : NavigationFrame::Sub;
        request.kind = permission_kind(kind);
        bool granted = sink_.on_web_permission(request);
        args->put_State(granted ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
        return S_OK;
    }

    static WebPermission permission_kind(COREWEBVIEW2_PERMISSION_KIND kind) {
        switch (kind) {
            case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
                return WebPermission::Camera;
            case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
                return WebPermission::Microphone;
            case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION:
                return WebPermission::Geolocation;
            case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
                return WebPermission::Notifications;
            case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
                return WebPermission::ClipboardRead;
            default:
                return WebPermission::Other;
        }
    }

    static bool same_origin(const std::string& a, const std::string& b) {
        auto left = url::parse(a);
        auto right = url::parse(b);
        return left && right && left->origin() == right->origin();
    }

    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
        // Handled without a web view of ours: the page's window.open gets a window that is closed at
        // once and loads nothing, whatever the rule then does with the address.
        args->put_Handled(TRUE);
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        BOOL user = FALSE;
        args->get_IsUserInitiated(&user);
        sink_.on_navigation(NavigationRequest{take_string(uri), NavigationFrame::Main, true, user != FALSE});
        return S_OK;
    }

    HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args, Caller caller) {
        LPWSTR source = nullptr;
        if (FAILED(args->get_Source(&source))) return S_OK;
        std::string frame_url = take_string(source);
        LPWSTR text = nullptr;
        // Anything but a string is not the bridge's: nothing to answer.
        if (FAILED(args->TryGetWebMessageAsString(&text)) || text == nullptr) return S_OK;
        std::string message = take_string(text);
        bool current_top = caller.frame == 0 && top_addresses_.count(frame_url) != 0;
        if (message == kActivationReport || message == kElsewhereReport) {
            // Whose gesture it was comes from the channel and the engine's address of its
            // document, never from the text: any other report, true or forged, only ends the top
            // page's last gesture.
            bool top_gesture = message == kActivationReport && current_top;
            sink_.on_user_activation(top_gesture ? NavigationFrame::Main : NavigationFrame::Sub);
            return S_OK;
        }
        // A message the top frame's previous document sent, arriving after the next one began, is
        // that document's: its answer would reach a page that never asked.
        if (caller.frame == 0 && !current_top) return S_OK;
        auto envelope = read_bridge_envelope(message);
        // Without a number there is no caller to answer: the message is not the bridge's.
        if (!envelope || !envelope->call_id) return S_OK;
        std::uint64_t id = *envelope->call_id;
        std::weak_ptr<bool> alive = alive_;
        BridgeReply reply([this, alive, caller, id](BridgeAnswer answer) {
            if (alive.expired() || !*alive.lock()) return;
            post_answer(caller, answer_message(id, answer));
        });
        sink_.on_invoke(BridgeCall{frame_url, caller.frame == 0, message}, std::move(reply));
        return S_OK;
    }

    void post_answer(const Caller& caller, const std::string& json) {
        std::wstring text = widen(json);
        if (caller.frame == 0) {
            if (webview_ && top_document_ == caller.document) webview_->PostWebMessageAsJson(text.c_str());
            return;
        }
        auto it = frames_.find(caller.frame);
        if (it != frames_.end() && it->second.document == caller.document) {
            it->second.frame->PostWebMessageAsJson(text.c_str());
        }
    }

    HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(&request)) || !request) return S_OK;
        LPWSTR uri = nullptr;
        request->get_Uri(&uri);
        std::string url = take_string(uri);
        if (!starts_with_origin(url, config_.asset_origin) || !environment_) return S_OK;

        auto asset = sink_.on_asset_request(url);
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (asset) {
            std::string headers;
            for (const auto& [name, value] : asset->header_list()) headers += name + ": " + value + "\r\n";
            ComPtr<IStream> body;
            body.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(asset->body.data()),
                                          static_cast<UINT>(asset->body.size())));
            environment_->CreateWebResourceResponse(body.Get(), 200, L"OK", widen(headers).c_str(), &response);
        } else {
            environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found",
                                                    L"Content-Type: text/plain; charset=utf-8", &response);
        }
        if (response) args->put_Response(response.Get());
        return S_OK;
    }

    // A frame the engine reports, at any depth: its channel and its documents are known from here
    // on, so its calls are judged by its own address and answered to it alone. A frame the engine
    // does not report (inside a frame, on a runtime that tells only of the top page's children)
    // has nobody listening to its channel: it gets no answers and no events, and its navigations
    // still reach the rule through the web view's FrameNavigationStarting.
    HRESULT on_frame(ICoreWebView2FrameCreatedEventArgs* args) {
        ComPtr<ICoreWebView2Frame> created;
        if (FAILED(args->get_Frame(&created)) || !created) return S_OK;
        Frame record;
        if (FAILED(created.As(&record.frame)) || !record.frame) return S_OK;
        std::uint64_t key = ++last_frame_;
        ICoreWebView2Frame2* f = record.frame.Get();
        auto& frame = frames_.emplace(key, std::move(record)).first->second;
        ComPtr<ICoreWebView2Frame7> nesting;
        if (SUCCEEDED(created.As(&nesting)) && nesting) {
            subscribe(frame.subscriptions, nesting.Get(), &ICoreWebView2Frame7::add_FrameCreated,
                      &ICoreWebView2Frame7::remove_FrameCreated,
                      [this](ICoreWebView2Frame*, ICoreWebView2FrameCreatedEventArgs* child) { return on_frame(child); });
        }
        subscribe(frame.subscriptions, f, &ICoreWebView2Frame2::add_ContentLoading,
                  &ICoreWebView2Frame2::remove_ContentLoading,
                  [this, key](ICoreWebView2Frame*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                      if (auto it = frames_.find(key); it != frames_.end()) ++it->second.document;
                      return S_OK;
                  });
        subscribe(frame.subscriptions, f, &ICoreWebView2Frame2::add_WebMessageReceived,
                  &ICoreWebView2Frame2::remove_WebMessageReceived,
                  [this, key](ICoreWebView2Frame*, ICoreWebView2WebMessageReceivedEventArgs* message) -> HRESULT {
                      auto it = frames_.find(key);
                      if (it == frames_.end()) return S_OK;
                      return on_message(message, Caller{key, it->second.document});
                  });
        subscribe(frame.subscriptions, static_cast<ICoreWebView2Frame*>(f), &ICoreWebView2Frame::add_Destroyed,
                  &ICoreWebView2Frame::remove_Destroyed, [this, key](ICoreWebView2Frame*, IUnknown*) -> HRESULT {
                      // Not erased while its own event runs: the handler being called is the
                      // frame's, and taking it off mid-call is the engine's business.
                      dead_frames_.push_back(key);
                      return S_OK;
                  });
        sweep_dead_frames();
        return S_OK;
    }

    void sweep_dead_frames() {
        for (std::uint64_t key : dead_frames_) {
            if (auto it = frames_.find(key); it != frames_.end()) {
                unsubscribe(it->second.subscriptions);
                frames_.erase(it);
            }
        }
        dead_frames_.clear();
    }

    // The addresses the top frame's current document has had: a single-page workbench changes its
    // address without a new document, and a message it posted just before arrives from the old
    // one. The engine gives a message only its sender's address, so that is the document's mark.
    void note_top_address(bool new_document) {
        if (new_document) top_addresses_.clear();
        // Bounded: a page that changes its route forever must not grow the shell.
        if (top_addresses_.size() >= kRememberedAddresses) top_addresses_.clear();
        top_addresses_.insert(top_page_url());
    }
    static constexpr std::size_t kRememberedAddresses = 256;

    std::string top_page_url() const {
        LPWSTR source = nullptr;
        if (!webview_ || FAILED(webview_->get_Source(&source))) return {};
        return take_string(source);
    }

    HRESULT on_download(ICoreWebView2DownloadStartingEventArgs* args) {
        sweep_dead_frames();
        // Taken for the top page's navigation under way turned into this download, which the engine
        // then completes unsuccessfully with no response, like a lost network
        // (github.com/MicrosoftEdge/WebView2Feedback/issues/5172). A script's download during a
        // load can at worst leave one real failure on the engine's own page.
        if (top_navigation_) top_navigation_->became_download = true;
        ComPtr<ICoreWebView2DownloadOperation> operation;
        if (FAILED(args->get_DownloadOperation(&operation)) || !operation) {
            args->put_Cancel(TRUE);
            return S_OK;
        }
        args->put_Handled(TRUE);  // no download bubble: the core tells the user itself
        LPWSTR uri = nullptr;
        operation->get_Uri(&uri);
        std::string url = take_string(uri);
        LPWSTR engine_path = nullptr;
        args->get_ResultFilePath(&engine_path);
        // The engine's own path ends in the name it suggests; the core takes only that part.
        std::string suggested = take_string(engine_path);

        auto download = std::make_shared<Download>(operation, args);
        downloads_.push_back(download);
        download->id = sink_.on_download_started(DownloadReport{url, top_page_url()}, download);
        if (download->id == 0) download->cancel();
        if (!download->cancelled()) sink_.on_download_named(download->id, suggested);
        download->event_over();
        if (download->cancelled()) return S_OK;

        Download* d = download.get();
        subscribe(d->subscriptions, operation.Get(), &ICoreWebView2DownloadOperation::add_StateChanged,
                  &ICoreWebView2DownloadOperation::remove_StateChanged,
                  [this, d](ICoreWebView2DownloadOperation* op, IUnknown*) -> HRESULT {
                      COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
                      op->get_State(&state);
                      if (d->cancelled() || d->ended || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
                      d->ended = true;
                      DownloadEnd end;
                      if (state != COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
                          COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
                          op->get_InterruptReason(&reason);
                          end.failure = interrupt_text(reason);
                      }
                      INT64 total = -1, received = 0;
                      op->get_TotalBytesToReceive(&total);
                      op->get_BytesReceived(&received);
                      if (total > 0) end.announced_bytes = static_cast<std::uint64_t>(total);
                      end.received_bytes = received > 0 ? static_cast<std::uint64_t>(received) : 0;
                      sink_.on_download_ended(d->id, end);
                      return S_OK;
                  });
        return S_OK;
    }

    HWND parent_;
    WindowSink& sink_;
    WebContentOptions options_;
    WebView2Config config_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    CreateEnvironmentFn create_environment_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    bool ready_ = false;
    std::vector<std::function<void()>> pending_;
    RECT bounds_{0, 0, 0, 0};
    bool visible_ = true;
    MemoryTarget memory_target_ = MemoryTarget::Normal;

    std::vector<Subscription> subscriptions_;
    std::uint64_t top_document_ = 0;
    std::set<std::string> top_addresses_;
    int own_navigations_ = 0;  // the host's Navigate calls whose NavigationStarting is still to come
    struct TopNavigation {
        UINT64 id = 0;
        std::string url;
        bool became_download = false;
    };
    std::optional<TopNavigation> top_navigation_;  // the top page's load under way
    std::map<std::uint64_t, Frame> frames_;
    std::uint64_t last_frame_ = 0;
    std::vector<std::uint64_t> dead_frames_;
    std::vector<std::shared_ptr<Download>> downloads_;
    bool engine_closed_ = false;
    std::vector<ComPtr<IUnknown>> retired_;  // the ended engine's objects, until the new one is there
};

}  // namespace

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string take_string(LPWSTR text) {
    if (text == nullptr) return {};
    std::string out = narrow(text);
    CoTaskMemFree(text);
    return out;
}

WebContentFactory make_webview2_factory(WebView2Config config) {
    return [config](HWND parent, WindowSink& sink,
                    const WebContentOptions& options) -> Result<std::unique_ptr<WebContent>> {
        auto content = std::make_unique<WebView2Content>(parent, sink, options, config);
        if (auto started = content->start(); !started) return started.failure();
        return std::unique_ptr<WebContent>(std::move(content));
    };
}

}  // namespace dravlen::fw::win32
