// A stand-in for the WebView2 loader and runtime, for tests where no runtime exists (Wine). It
// implements, from the SDK's own header, the interfaces the adapter uses, and plays a page by a
// script the test gives it. Everything it hands out is counted, so a test can see that every
// reference and every event registration the adapter took was given back.
// Before windows.h, which would bring the older socket header otherwise.
#include <winsock2.h>

#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "standin_runtime.h"
#include "webview2_stubs.h"

// COM interfaces have no virtual destructor by design: objects end in their own Release.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

std::atomic<long> g_live{0};          // stand-in objects alive
std::atomic<long> g_registrations{0};  // event handlers registered and not yet removed
std::atomic<long> g_tokens_added{0};
std::atomic<long> g_tokens_removed{0};
bool g_runtime_missing = false;
bool g_nested_frames = true;  // the runtime tells of frames inside frames (ICoreWebView2Frame7)
bool g_runtime_22 = true;     // the runtime answers for ICoreWebView2_22
// Counts the runtime's browser processes: an environment of an earlier one that exited answers
// nothing any more.
int g_browser = 1;
std::vector<std::string> g_transcript;
std::deque<std::function<void()>> g_queue;  // completions the engine owes, run by "settle"
// A creation that fails in its completion handler, as the real loader reports a locked or
// mismatched profile folder: 0, or the HRESULT the handler gets. See
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/webview2-idl#createcorewebview2environmentwithoptions
HRESULT g_environment_fails = S_OK;
HRESULT g_controller_fails = S_OK;

// The first call measures and the second fills. The length is passed explicitly, so n has no
// terminator in it and embedded nulls survive. An empty string returns early because the
// conversion call treats a length of zero as an error.
std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

std::string narrow(const std::wstring& s) {
    if (s.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Results go out by the COM rule for strings: the callee allocates with CoTaskMemAlloc and the
// caller frees with CoTaskMemFree. The extra character is the terminator, so an empty string still
// yields a valid one-character block.
LPWSTR dup(const std::string& s) {
    std::wstring w = widen(s);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    return out;
}

// Set when a program runs with the stand-in beside it (an end-to-end test): the transcript also
// goes, line by line, to this file, and the test plays its script through the driver window.
std::wstring g_transcript_file;

void say(const std::string& line) {
    // Driven from outside, the file is the record: kept in memory as well, a long run's lines would
    // count as the program's own growth.
    if (g_transcript_file.empty()) g_transcript.push_back(line);
    if (!g_transcript_file.empty()) {
        HANDLE file = CreateFileW(g_transcript_file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            std::string text = line + "\n";
            DWORD wrote = 0;
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
            CloseHandle(file);
        }
    }
}

// Reference counting and QueryInterface for one stand-in object: `Base` is the generated stub it
// fills in, `Interfaces` the interfaces of its (single) inheritance chain that it answers to.
template <class Base, class... Interfaces>
class Object : public Base {
public:
    Object() { ++g_live; }
    virtual ~Object() { --g_live; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        // The fold compares riid with each listed interface in turn. One pointer serves them all
        // because they lie on a single inheritance chain; an interface from a second base would
        // need its own cast. An interface left out of the list is refused even if Base derives
        // from it.
        if (riid == __uuidof(IUnknown) || ((riid == __uuidof(Interfaces)) || ...)) {
            *out = static_cast<Base*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    // The new count is kept in a local because the object, and refs_ with it, is gone after the
    // delete. The virtual destructor makes the delete reach the derived class and its members.
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    // A new object already carries one reference, which belongs to whoever called new: a Ref built
    // from the raw pointer, or the caller who receives it through an out parameter.
    std::atomic<ULONG> refs_{1};
};

// Owns one reference to a COM object, or nothing. The constructor from a raw pointer adds no
// reference and so suits only a fresh object; a pointer that belongs to someone else must come in
// through share, or it would be released once too often.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* fresh) : p(fresh) {}  // takes the creation reference
    Ref(const Ref& o) : p(o.p) { if (p) p->AddRef(); }
    Ref& operator=(const Ref& o) {
        // The new object is referenced before the old one is released. If both are the same object
        // with a count of 1, the other order would delete it before it was stored.
        if (o.p) o.p->AddRef();
        if (p) p->Release();
        p = o.p;
        return *this;
    }
    ~Ref() { if (p) p->Release(); }
    T* operator->() const { return p; }
    T* get() const { return p; }
    static Ref share(T* borrowed) {
        if (borrowed) borrowed->AddRef();
        return Ref(borrowed);
    }
};

// One event of an engine object: the handlers the adapter registered, by token.
template <class Handler>
class Event {
public:
    // Handlers still registered leave the live count here, but not as removed tokens, which keeps
    // the two figures apart.
    ~Event() { g_registrations -= static_cast<long>(handlers_.size()); }
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_INVALIDARG;
        // Tokens start at 1 and are not reused within one event, so a zero token matches nothing.
        // They are unique per event only: two events both hand out 1.
        token->value = ++next_;
        handlers_[token->value] = Ref<Handler>::share(handler);
        ++g_registrations;
        ++g_tokens_added;
        return S_OK;
    }
    // An unknown or already removed token succeeds and changes no counter, so a double removal is
    // counted once. Erasing the entry releases the reference that add took.
    HRESULT remove(EventRegistrationToken token) {
        if (handlers_.erase(token.value) != 0) {
            --g_registrations;
            ++g_tokens_removed;
        }
        return S_OK;
    }
    // Handlers run in the order they were added, since tokens grow and the map is sorted by them.
    // The copy holds references, so a handler removed by an earlier one still runs in this round,
    // and one added meanwhile waits for the next. Their results are ignored.
    template <class... Args>
    void fire(Args... args) {
        auto copy = handlers_;  // a handler may take itself off while it runs
        for (auto& [token, handler] : copy) handler->Invoke(args...);
    }
    bool empty() const { return handlers_.empty(); }

private:
    std::map<int64_t, Ref<Handler>> handlers_;
    int64_t next_ = 0;
};

// ---- event arguments -------------------------------------------------------------------------

// Every navigation the engine starts has its own number, which its NavigationCompleted repeats.
UINT64 g_last_navigation = 0;

class NavigationArgs final : public Object<StubICoreWebView2NavigationStartingEventArgs, ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user), id_(++g_last_navigation) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = dup(uri_); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    UINT64 id() const { return id_; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { *user = user_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { cancel_ = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { *cancel = cancel_; return S_OK; }
    bool cancelled() const { return cancel_ != FALSE; }

private:
    std::string uri_;
    BOOL user_;
    UINT64 id_;
    BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<StubICoreWebView2NewWindowRequestedEventArgs, ICoreWebView2NewWindowRequestedEventArgs> {
public:
    NewWindowArgs(std::string uri, bool user) : uri_(std::move(uri)), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = dup(uri_); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { *user = user_; return S_OK; }
    // The flag affects only the transcript, where open_window writes "handled" or "opened"; no
    // window is made in either case.
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { handled_ = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { *handled = handled_; return S_OK; }
    bool handled() const { return handled_ != FALSE; }

private:
    std::string uri_;
    BOOL user_;
    BOOL handled_ = FALSE;
};

class MessageArgs final : public Object<StubICoreWebView2WebMessageReceivedEventArgs, ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::string source, std::string text) : source_(std::move(source)), text_(std::move(text)) {}
    // The source is the address of the document that sent the message, fixed when the arguments
    // are built. It may differ from the web view's current address when a late message is played.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override { *source = dup(source_); return S_OK; }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override { *text = dup(text_); return S_OK; }

private:
    std::string source_, text_;
};

// A page asks for a device or feature. Left at its default state the runtime asks the user and
// keeps the answer in the profile, for every later page of that origin:
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs3#put_savesinprofile
class PermissionArgs final
    : public Object<StubICoreWebView2PermissionRequestedEventArgs3, ICoreWebView2PermissionRequestedEventArgs3,
                    ICoreWebView2PermissionRequestedEventArgs2, ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind) : uri_(std::move(uri)), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = dup(uri_); return S_OK; }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override { *kind = kind_; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override { *user = FALSE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override { *state = state_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override { state_ = state; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { *handled = handled_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { handled_ = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_SavesInProfile(BOOL* saves) override { *saves = saves_; return S_OK; }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL saves) override { saves_ = saves; return S_OK; }
    std::string outcome(const std::string& kind) const {
        std::string out = state_ == COREWEBVIEW2_PERMISSION_STATE_ALLOW  ? "granted "
                          : state_ == COREWEBVIEW2_PERMISSION_STATE_DENY ? "denied "
                                                                         : "prompt for ";
        return out + kind + (saves_ ? " remembered in the profile" : "");
    }

private:
    std::string uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    BOOL handled_ = FALSE;
    BOOL saves_ = TRUE;
};

class MenuTarget final : public Object<StubICoreWebView2ContextMenuTarget, ICoreWebView2ContextMenuTarget> {
public:
    explicit MenuTarget(bool editable) : editable_(editable) {}
    HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* out) override { *out = editable_; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* out) override { *out = TRUE; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* out) override {
        *out = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
        return S_OK;
    }

private:
    BOOL editable_;
};

class ContextMenuArgs final
    : public Object<StubICoreWebView2ContextMenuRequestedEventArgs, ICoreWebView2ContextMenuRequestedEventArgs> {
public:
    explicit ContextMenuArgs(bool editable) : target_(new MenuTarget(editable)) {}
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** out) override {
        target_->AddRef();
        *out = target_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override { handled_ = handled; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { *handled = handled_; return S_OK; }
    bool handled() const { return handled_ != FALSE; }

private:
    Ref<MenuTarget> target_;
    BOOL handled_ = FALSE;
};

class ContentLoadingArgs final : public Object<StubICoreWebView2ContentLoadingEventArgs, ICoreWebView2ContentLoadingEventArgs> {};

class SourceChangedArgs final : public Object<StubICoreWebView2SourceChangedEventArgs, ICoreWebView2SourceChangedEventArgs> {
public:
    explicit SourceChangedArgs(bool new_document) : new_document_(new_document) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override { *out = new_document_; return S_OK; }

private:
    BOOL new_document_;
};

// How a navigation ended. IsSuccess is FALSE for far more than a failure: an error page of the
// server's (4xx, 5xx), a navigation the host cancelled or another one replaced, window.stop(); the
// host is told to look at WebErrorStatus and, on ...Args2, HttpStatusCode (0 when no response came).
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs
// https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs2
class NavigationCompletedArgs final
    : public Object<StubICoreWebView2NavigationCompletedEventArgs2, ICoreWebView2NavigationCompletedEventArgs2,
                    ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http)
        : id_(id), success_(success ? TRUE : FALSE), status_(status), http_(http) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override {
        *out = success_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* code) override {
        *code = http_;
        return S_OK;
    }

private:
    UINT64 id_;
    BOOL success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    int http_;
};

// The network as the engine meets it, by origin: a status the engine reports for a load that got
// no response, or the HTTP status a server answers with. Loopback origins not listed are really
// connected to, so a test's own server going away is met as the real engine meets it.
struct Reach {
    COREWEBVIEW2_WEB_ERROR_STATUS failure = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    int http = 0;  // the server's answer when no failure; 0: 200
    bool fails = false;
};

std::string origin_of(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    auto end = url.find_first_of("/?#", scheme + 3);
    return end == std::string::npos ? url : url.substr(0, end);
}

// A TCP connection to a loopback origin's port: refused is what the engine meets when the server
// is gone.
bool loopback_refuses(const std::string& origin) {
    if (origin.find("://") == std::string::npos || origin.rfind("http", 0) != 0) return false;
    std::string rest = origin.substr(origin.find("://") + 3);
    auto colon = rest.rfind(':');
    std::string host = rest.substr(0, colon);
    if (host != "127.0.0.1" && host != "localhost") return false;
    int port =
        colon == std::string::npos ? (origin.rfind("https", 0) == 0 ? 443 : 80) : std::atoi(rest.c_str() + colon + 1);
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bool refused = false;
    if (s != INVALID_SOCKET) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<u_short>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        refused = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
        closesocket(s);
    }
    WSACleanup();
    return refused;
}

const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS>& error_statuses() {
    static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> names = {
        {"cannot-connect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
        {"host-not-resolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
        {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
        {"server-unreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
        {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
        {"connection-reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
        {"connection-aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
        {"certificate-invalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
        {"certificate-expired", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
        {"certificate-name", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
        {"operation-canceled", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        {"auth-required", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED},
        {"proxy-auth-required", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED},
    };
    return names;
}

class Request final : public Object<StubICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = dup(uri_); return S_OK; }
    // Requests played by the script are plain GETs, whatever address they carry.
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { *method = dup("GET"); return S_OK; }

private:
    std::string uri_;
};

class Response final : public Object<StubICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponse> {
public:
    // The stream is read to its end from its current position, and no reference to it is kept. A
    // 10000-byte body from a stream that fills each read arrives as 4096, 4096 and 1808 bytes, and
    // the next read of 0 ends the loop. A null stream means an empty body.
    Response(IStream* body, int status, std::string reason, std::string headers)
        : status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {
        if (body == nullptr) return;
        char buf[4096];
        ULONG got = 0;
        while (SUCCEEDED(body->Read(buf, sizeof buf, &got)) && got > 0) body_.append(buf, got);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { *status = status_; return S_OK; }
    // Line breaks in the headers become '|' so that the response stays on one transcript line.
    // Status 200, reason "OK", headers "A: 1\r\nB: 2" and a 5-byte body give "200 OK [A: 1||B: 2]
    // 5 bytes".
    std::string describe() const {
        std::string headers = headers_;
        for (auto& c : headers) if (c == '\r' || c == '\n') c = '|';
        return std::to_string(status_) + " " + reason_ + " [" + headers + "] " + std::to_string(body_.size()) +
               " bytes";
    }

private:
    int status_;
    std::string reason_, headers_, body_;
};

class ResourceArgs final : public Object<StubICoreWebView2WebResourceRequestedEventArgs, ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceArgs(std::string uri) : request_(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        // The caller gets a reference of its own and must release it; the one in request_ stays
        // with the arguments.
        request_->AddRef();
        *request = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The downcast holds only for objects made by Environment::CreateWebResourceResponse, so a
        // response from elsewhere must not be passed. A null clears the answer, and a second call
        // replaces the first.
        response_ = Ref<Response>::share(static_cast<Response*>(response));
        return S_OK;
    }
    const Response* response() const { return response_.get(); }

private:
    Ref<Request> request_;
    Ref<Response> response_;
};

class Download final : public Object<StubICoreWebView2DownloadOperation, ICoreWebView2DownloadOperation> {
public:
    explicit Download(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { *uri = dup(uri_); return S_OK; }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h, EventRegistrationToken* t) override { return changed.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken t) override { return changed.remove(t); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override { *state = state_; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* total) override { *total = total_; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* received) override { *received = received_; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
        *reason = reason_;
        return S_OK;
    }
    // The host's cancel: the engine deletes its working file and tells of it like any interruption.
    HRESULT STDMETHODCALLTYPE Cancel() override {
        if (state_ != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
        say("download cancelled by the host " + uri_);
        finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
        return S_OK;
    }
    void finish(COREWEBVIEW2_DOWNLOAD_STATE state,
                COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE) {
        state_ = state;
        reason_ = reason;
        if (!working.empty()) DeleteFileW(widen(working).c_str());
        changed.fire(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }
    Event<ICoreWebView2StateChangedEventHandler> changed;
    std::string working;  // the engine's own file while it writes; deleted when interrupted
    INT64 total_ = -1;    // unknown until the response says
    INT64 received_ = 0;

private:
    std::string uri_;
    COREWEBVIEW2_DOWNLOAD_STATE state_ = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason_ = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
};

class DownloadArgs final : public Object<StubICoreWebView2DownloadStartingEventArgs, ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadArgs(Download* download, std::string path) : download_(Ref<Download>::share(download)), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** op) override {
        download_->AddRef();
        *op = download_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override { cancel_ = cancel; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { *cancel = cancel_; return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { *path = dup(path_); return S_OK; }
    // Replaces the suggested path; download_file reads it back through path() once the handlers
    // have returned. The path must not be null, since it is turned into a string at once.
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override { path_ = narrow(path); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL) override { return S_OK; }
    bool cancelled() const { return cancel_ != FALSE; }
    const std::string& path() const { return path_; }

private:
    Ref<Download> download_;
    std::string path_;
    BOOL cancel_ = FALSE;
};

// ---- engine objects --------------------------------------------------------------------------

class ProcessFailedArgs final : public Object<StubICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class Frame;

class FrameCreatedArgs final : public Object<StubICoreWebView2FrameCreatedEventArgs, ICoreWebView2FrameCreatedEventArgs> {
public:
    // Takes a second reference, so the frame lives as long as these arguments do, even if its
    // entry in the web view's map goes first.
    explicit FrameCreatedArgs(ICoreWebView2Frame* frame) : frame_(Ref<ICoreWebView2Frame>::share(frame)) {}
    HRESULT STDMETHODCALLTYPE get_Frame(ICoreWebView2Frame** frame) override {
        frame_->AddRef();
        *frame = frame_.get();
        return S_OK;
    }

private:
    Ref<ICoreWebView2Frame> frame_;
};

class Frame final : public Object<StubICoreWebView2Frame7, ICoreWebView2Frame7, ICoreWebView2Frame2, ICoreWebView2Frame> {
public:
    explicit Frame(std::string name) : name_(std::move(name)) {}
    // With nested frames switched off, only the request for ICoreWebView2Frame7 is refused and the
    // older interfaces still answer. The check is made at each query, so a pointer obtained
    // earlier keeps working after the switch.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == __uuidof(ICoreWebView2Frame7) && !g_nested_frames) {
            if (out != nullptr) *out = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameChildFrameCreatedEventHandler* h, EventRegistrationToken* t) override { return children.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken t) override { return children.remove(t); }
    HRESULT STDMETHODCALLTYPE add_Destroyed(ICoreWebView2FrameDestroyedEventHandler* h, EventRegistrationToken* t) override { return destroyed.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken t) override { return destroyed.remove(t); }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2FrameContentLoadingEventHandler* h, EventRegistrationToken* t) override { return loading.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override { return loading.remove(t); }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2FrameWebMessageReceivedEventHandler* h, EventRegistrationToken* t) override { return message.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override { return message.remove(t); }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        // The frame's name marks the receiver in the transcript; the web view writes "post top"
        // for the same call on the top page.
        say("post " + name_ + " " + narrow(json));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override { *name = dup(name_); return S_OK; }

    Event<ICoreWebView2FrameDestroyedEventHandler> destroyed;
    Event<ICoreWebView2FrameContentLoadingEventHandler> loading;
    Event<ICoreWebView2FrameWebMessageReceivedEventHandler> message;
    Event<ICoreWebView2FrameChildFrameCreatedEventHandler> children;
    // The address of the last document that was not cancelled, given as the source of this frame's
    // messages. It is empty until the first load goes through.
    std::string url;
    std::string parent;  // the frame it is in; empty: the top page

private:
    std::string name_;
};

struct Switches {
    bool accelerator_keys = true;  // the runtime's default
    bool context_menus = true;
};
Switches g_switches;

class Settings final
    : public Object<StubICoreWebView2Settings3, ICoreWebView2Settings3, ICoreWebView2Settings2, ICoreWebView2Settings> {
public:
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override {
        g_switches.accelerator_keys = on != FALSE;
        return set("accelerator keys", on);
    }
    HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override { return set("web messages", on); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
        g_switches.context_menus = on != FALSE;
        return set("context menus", on);
    }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set("dev tools", on); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set("status bar", on); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) override { return set("host objects", on); }

private:
    // A setting is only written to the transcript. It changes nothing in how the page is played:
    // messages, for instance, are delivered even after web messages are turned off.
    HRESULT set(const char* what, BOOL on) {
        say(std::string("setting ") + what + (on ? " on" : " off"));
        return S_OK;
    }
};

class WebView final
    : public Object<StubICoreWebView2_22, ICoreWebView2_22, ICoreWebView2_21, ICoreWebView2_20, ICoreWebView2_19,
                    ICoreWebView2_18, ICoreWebView2_17, ICoreWebView2_16, ICoreWebView2_15, ICoreWebView2_14,
                    ICoreWebView2_13, ICoreWebView2_12, ICoreWebView2_11, ICoreWebView2_10, ICoreWebView2_9,
                    ICoreWebView2_8, ICoreWebView2_7, ICoreWebView2_6, ICoreWebView2_5, ICoreWebView2_4, ICoreWebView2,
                    ICoreWebView2_2, ICoreWebView2_3> {
public:
    // "runtime-22 off" plays a runtime older than the filter with request source kinds.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!g_runtime_22 && riid == __uuidof(ICoreWebView2_22)) {
            if (out != nullptr) *out = nullptr;
            return E_NOINTERFACE;
        }
        return Object::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
        std::string filter = narrow(uri);
        say("filter " + filter + (kinds == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT
                                      ? " for documents"
                                      : " for kinds " + std::to_string(static_cast<int>(kinds))));
        filters.push_back(filter.substr(0, filter.size() - 1));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        *settings = new Settings();
        return S_OK;
    }
    // "Scripts will not be impacted and continue to run", and going back to normal "will not happen
    // automatically": the level stays until the host sets it, and the page plays on at either.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_19#put_memoryusagetargetlevel
    HRESULT STDMETHODCALLTYPE put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) override {
        if (closed) return kClosed;
        if (level != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL &&
            level != COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW) {
            return E_INVALIDARG;
        }
        memory_level = level;
        say(std::string("memory target ") + (level == COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW ? "low" : "normal"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level) override {
        if (closed) return kClosed;
        *level = memory_level;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        if (closed) return kClosed;
        *uri = dup(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (closed) return kClosed;
        std::string target = narrow(uri);
        say("navigate " + target);
        Ref<WebView> self = Ref<WebView>::share(this);
        // The host's own navigations count as the user's: IsUserInitiated is TRUE for them.
        // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs#get_isuserinitiated
        g_queue.push_back([self, target] { self->load_top(target, true); });
        return S_OK;
    }
    // Reload after the renderer exited gets the failed page back in a new renderer.
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (closed) return kClosed;
        say("reload " + source);
        Ref<WebView> self = Ref<WebView>::share(this);
        std::string target = source;
        g_queue.push_back([self, target] { self->load_top(target, false); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        if (closed) return kClosed;
        scripts.push_back(narrow(script));
        if (done != nullptr) {
            auto handler = Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
            g_queue.push_back([handler] { handler->Invoke(S_OK, L"script-1"); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        std::string filter = narrow(uri);
        say("filter " + filter);
        filters.push_back(filter.substr(0, filter.size() - 1));  // "<origin>/*" -> "<origin>/"
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        if (closed) return kClosed;
        say("post top " + narrow(json));
        return S_OK;
    }

#define STANDIN_EVENT(Name, Handler, Field)                                                                        \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventRegistrationToken* t) override { return Field.add(h, t); } \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken t) override { return Field.remove(t); }
    STANDIN_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation)
    STANDIN_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation)
    STANDIN_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, loading)
    STANDIN_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler, source_changed)
    STANDIN_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission)
    STANDIN_EVENT(ContextMenuRequested, ICoreWebView2ContextMenuRequestedEventHandler, context_menu)
    STANDIN_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed)
    STANDIN_EVENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, frame_navigation_completed)
    STANDIN_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
    STANDIN_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, message)
    STANDIN_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler, resource)
    STANDIN_EVENT(FrameCreated, ICoreWebView2FrameCreatedEventHandler, frame_created)
    STANDIN_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler, download)
    STANDIN_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
#undef STANDIN_EVENT

    // A page of the top frame: asked for, fetched, shown, in the order of
    // https://learn.microsoft.com/microsoft-edge/webview2/concepts/navigation-events
    // (NavigationStarting, SourceChanged, ContentLoading, NavigationCompleted). The old document's
    // frames go with it and each says so (Destroyed). A load that gets no response ends on the
    // engine's error page, a server's error status on the server's page; both complete with
    // IsSuccess FALSE, as does a navigation the host cancelled. `started` runs once this
    // navigation has begun: what an earlier one it replaces reports then.
    void load_top(const std::string& target, bool user, const std::function<void()>& started = {}) {
        // Served as an attachment: the navigation turns into a download and leaves no document.
        if (target.find("/files/") != std::string::npos) return download_file(target, user);
        Ref<NavigationArgs> args(new NavigationArgs(target, user));
        navigation.fire(static_cast<ICoreWebView2*>(this), args.get());
        if (args->cancelled()) {
            say("cancelled " + target);
            complete(args->id(), false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
            return;
        }
        if (started) started();
        request(target);
        Reach reach = reach_of(target);
        std::vector<std::string> old;
        for (const auto& [name, f] : frames) {
            if (f->parent.empty()) old.push_back(name);
        }
        for (const auto& name : old) remove_frame(name);
        if (source != target || history.empty()) history.push_back(target);
        source = target;
        Ref<SourceChangedArgs> changed(new SourceChangedArgs(true));
        source_changed.fire(static_cast<ICoreWebView2*>(this), changed.get());
        Ref<ContentLoadingArgs> loaded(new ContentLoadingArgs());
        loading.fire(static_cast<ICoreWebView2*>(this), loaded.get());
        if (reach.fails) {
            complete(args->id(), false, reach.failure, 0);
            say("error page " + target);
        } else if (reach.http >= 400) {
            // The status is not named for a server's error page; UNKNOWN is what no network
            // failure looks like.
            complete(args->id(), false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, reach.http);
            say("server page " + std::to_string(reach.http) + " " + target);
        } else {
            complete(args->id(), true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
            say("loaded " + target);
        }
        if (on_loaded) on_loaded();
    }

    // The page navigates to `first` and, before that load has an answer, to `second`. The first
    // completes unsuccessfully once the second has begun ("navigating away before the original
    // navigation completed", the IsSuccess reference above). Its status is not named there: the
    // stand-in gives one that would pass for a lost connection, so only its number tells.
    void supersede(const std::string& first, const std::string& second) {
        Ref<NavigationArgs> args(new NavigationArgs(first, false));
        navigation.fire(static_cast<ICoreWebView2*>(this), args.get());
        if (args->cancelled()) {
            say("cancelled " + first);
            complete(args->id(), false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
            return;
        }
        UINT64 replaced = args->id();
        load_top(second, false,
                 [this, replaced] { complete(replaced, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0); });
    }

    void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
        Ref<NavigationCompletedArgs> completed(new NavigationCompletedArgs(id, success, status, http));
        navigation_completed.fire(static_cast<ICoreWebView2*>(this), completed.get());
    }

    Reach reach_of(const std::string& target) const {
        for (const auto& f : filters) {
            if (target.rfind(f, 0) == 0) return {};  // the host serves it
        }
        std::string origin = origin_of(target);
        if (auto it = network.find(origin); it != network.end()) return it->second;
        if (loopback_refuses(origin)) return {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0, true};
        return {};
    }

    void set_reach(const std::string& origin, const std::string& how) {
        if (how.empty()) {
            network.erase(origin);
            return;
        }
        if (auto it = error_statuses().find(how); it != error_statuses().end()) {
            network[origin] = Reach{it->second, 0, true};
            return;
        }
        int code = std::atoi(how.c_str());
        if (code < 100) return say("unknown reach " + how);
        network[origin] = Reach{COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, code, false};
    }

    // history.pushState or a fragment change: the address changes, the document stays. Only
    // SourceChanged tells of it (IsNewDocument FALSE), and a message the page posted just before
    // arrives after it, from the address it was posted at.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2sourcechangedeventargs
    void change_route(const std::string& target, const std::string& late_message) {
        std::string before = source;
        source = target;
        history.push_back(target);
        Ref<SourceChangedArgs> changed(new SourceChangedArgs(false));
        source_changed.fire(static_cast<ICoreWebView2*>(this), changed.get());
        say("route " + target);
        if (!late_message.empty()) post_message("top@" + before, late_message);
    }

    // The page at `origin` asks for a feature: camera, microphone, geolocation, notifications,
    // clipboard.
    void ask_permission(const std::string& kind, const std::string& origin) {
        static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
            {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
            {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
            {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
            {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
            {"clipboard", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
        };
        auto it = kinds.find(kind);
        if (it == kinds.end()) return say("unknown permission " + kind);
        Ref<PermissionArgs> args(new PermissionArgs(origin.empty() ? source : origin, it->second));
        permission.fire(static_cast<ICoreWebView2*>(this), args.get());
        say(args->outcome(kind));
    }

    // A right click on an editable field or on the page. With the default menus on, the engine
    // shows its own unless the host takes the request (Handled) and shows its own or none.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_11#add_contextmenurequested
    void right_click(const std::string& where) {
        bool editable = where == "editable";
        if (!g_switches.context_menus) return say("no menu on " + where);
        Ref<ContextMenuArgs> args(new ContextMenuArgs(editable));
        context_menu.fire(static_cast<ICoreWebView2*>(this), args.get());
        say(args->handled() ? "no menu on " + where : "menu on " + where);
    }

    // A browser key of the runtime, on unless the host turned them off: reload, back, print, find.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2settings3#put_arebrowseracceleratorkeysenabled
    void press(const std::string& key) {
        if (!g_switches.accelerator_keys) {
            say("key " + key + " to the page");
            return;
        }
        if (key == "F5" || key == "Ctrl+R") {
            load_top(source, true);
        } else if (key == "Alt+Left" || key == "BrowserBack") {
            if (history.size() < 2) return say("key " + key + " to the page");
            history.pop_back();
            std::string back = history.back();
            history.pop_back();
            load_top(back, true);
        } else if (key == "Ctrl+P") {
            say("print dialog");
        } else if (key == "Ctrl+F") {
            say("find bar");
        } else {
            say("key " + key + " to the page");
        }
    }

    void load_frame(const std::string& name, const std::string& target, bool user) {
        load_child(name, "", target, user);
    }

    // A frame in the top page (`parent` empty) or in another frame. The engine tells of a frame
    // inside a frame only to whoever listens on its parent (ICoreWebView2Frame7); the navigations
    // of every frame reach FrameNavigationStarting.
    void load_child(const std::string& name, const std::string& parent, const std::string& target, bool user) {
        Ref<Frame> in;
        if (!parent.empty()) {
            auto it = frames.find(parent);
            if (it == frames.end()) {
                say("no frame " + parent);
                return;
            }
            in = it->second;
        }
        Ref<Frame>& frame = frames[name];
        if (!frame.get()) {
            frame = Ref<Frame>(new Frame(name));
            frame->parent = parent;
            Ref<FrameCreatedArgs> created(new FrameCreatedArgs(frame.get()));
            if (in.get()) {
                in->children.fire(static_cast<ICoreWebView2Frame*>(in.get()), created.get());
            } else {
                frame_created.fire(static_cast<ICoreWebView2*>(this), created.get());
            }
        }
        Ref<NavigationArgs> args(new NavigationArgs(target, user));
        frame_navigation.fire(static_cast<ICoreWebView2*>(this), args.get());
        // A frame's navigation completes on FrameNavigationCompleted only, never on the top page's
        // NavigationCompleted.
        auto done = [this, &args](bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, int http) {
            Ref<NavigationCompletedArgs> completed(new NavigationCompletedArgs(args->id(), success, status, http));
            frame_navigation_completed.fire(static_cast<ICoreWebView2*>(this), completed.get());
        };
        if (args->cancelled()) {
            say("cancelled " + name + " " + target);
            done(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
            return;
        }
        frame->url = target;
        Ref<ContentLoadingArgs> loaded(new ContentLoadingArgs());
        frame->loading.fire(static_cast<ICoreWebView2Frame*>(frame.get()), loaded.get());
        Reach reach = reach_of(target);
        if (reach.fails) {
            done(false, reach.failure, 0);
            say("error page " + name + " " + target);
            return;
        }
        done(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, 200);
        say("loaded " + name + " " + target);
    }

    // A link the page follows that turns out to be a file: the navigation, then the download. The
    // engine's own suggestion is the address's last segment in its default folder. It writes to
    // the result path with ".crdownload" added and renames that over the result path at the end,
    // replacing what is there; `broken` ends the transfer half-way instead, as a network failure.
    // A link with the `download` attribute, or a script's download, is no navigation at all: only
    // DownloadStarting tells of it (`navigates` false).
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2_4#add_downloadstarting
    void download_file(const std::string& target, bool user, bool broken = false, bool navigates = true) {
        Ref<NavigationArgs> args(new NavigationArgs(target, user));
        if (navigates) navigation.fire(static_cast<ICoreWebView2*>(this), args.get());
        if (args->cancelled()) {
            say("cancelled " + target);
            complete(args->id(), false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
            return;
        }
        Ref<Download> op(new Download(target));
        std::string name = target.substr(target.find_last_of('/') + 1);
        Ref<DownloadArgs> started(new DownloadArgs(op.get(), "C:\\engine-default\\" + name));
        download.fire(static_cast<ICoreWebView2*>(this), started.get());
        // The navigation that became a download completes unsuccessfully with no HTTP status,
        // as a lost network does (https://github.com/MicrosoftEdge/WebView2Feedback/issues/5172);
        // the status is not named there, so the stand-in gives one that would pass for a loss.
        if (navigates) complete(args->id(), false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, 0);
        if (started->cancelled()) {
            say("download cancelled " + target);
            return;
        }
        std::string path = started->path();
        op->working = path + ".crdownload";
        HANDLE file = CreateFileW(widen(op->working).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        op->total_ = 8;  // the response announces eight bytes; four come before a break
        if (file != INVALID_HANDLE_VALUE) {
            DWORD wrote = 0;
            WriteFile(file, "data", 4, &wrote, nullptr);
            op->received_ += wrote;
            if (!broken) {
                WriteFile(file, "data", 4, &wrote, nullptr);
                op->received_ += wrote;
            }
            CloseHandle(file);
        }
        if (broken) {
            op->finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
            say("download interrupted " + path);
            return;
        }
        if (!MoveFileExW(widen(op->working).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING)) {
            op->finish(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
            say("download interrupted " + path);
            return;
        }
        op->working.clear();
        op->finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
        say("download saved " + path);
    }

    void remove_frame(const std::string& name) {
        auto it = frames.find(name);
        if (it == frames.end()) return;
        // This reference keeps the frame alive past the erase, since its Destroyed event is fired
        // last.
        Ref<Frame> frame = it->second;
        frames.erase(it);
        // The frames inside it go with it.
        std::vector<std::string> inner;
        // The names are collected first because each recursive call erases from the map this loop
        // walks.
        for (const auto& [other, f] : frames) {
            if (f->parent == name) inner.push_back(other);
        }
        // Inner frames go before outer ones. If a holds b and b holds c, removing a fires
        // Destroyed for c, then b, then a.
        for (const auto& other : inner) remove_frame(other);
        frame->destroyed.fire(static_cast<ICoreWebView2Frame*>(frame.get()), static_cast<IUnknown*>(nullptr));
    }

    void request(const std::string& uri) {
        bool filtered = false;
        // The test rfind(f, 0) == 0 asks whether the address starts with the filter. With no
        // filter registered nothing matches, and the request passes without an event or a
        // transcript line.
        for (const auto& f : filters) filtered = filtered || uri.rfind(f, 0) == 0;
        if (!filtered) return;
        Ref<ResourceArgs> args(new ResourceArgs(uri));
        resource.fire(static_cast<ICoreWebView2*>(this), args.get());
        // "unanswered" means that no handler left a response on the arguments by the time fire
        // returned.
        say("resource " + uri + " " + (args->response() ? args->response()->describe() : std::string("unanswered")));
    }

    void post_message(const std::string& frame_name, const std::string& text) {
        if (frame_name == "top" || frame_name.rfind("top@", 0) == 0) {
            // "top@<url>": a message the top frame's document at <url> sent, arriving late.
            Ref<MessageArgs> args(new MessageArgs(frame_name == "top" ? source : frame_name.substr(4), text));
            message.fire(static_cast<ICoreWebView2*>(this), args.get());
            return;
        }
        auto it = frames.find(frame_name);
        if (it == frames.end()) return;
        // The copy holds the frame while its handlers run, even if one of them causes it to leave
        // the map. A name that is not in the map is skipped without a transcript line.
        Ref<Frame> frame = it->second;
        Ref<MessageArgs> args(new MessageArgs(frame->url, text));
        frame->message.fire(static_cast<ICoreWebView2Frame*>(frame.get()), args.get());
    }

    void open_window(const std::string& target, bool user) {
        Ref<NewWindowArgs> args(new NewWindowArgs(target, user));
        new_window.fire(static_cast<ICoreWebView2*>(this), args.get());
        // Handled without a new web view: window.open gets a window that loads nothing and is
        // closed at once, not null.
        // https://learn.microsoft.com/microsoft-edge/webview2/reference/winrt/microsoft_web_webview2_core/corewebview2newwindowrequestedeventargs#handled
        say(std::string("new window ") + target +
            (args->handled() ? " handled, window.open gets a closed window" : " opened"));
    }

    // Only the frames are let go, without Destroyed events. Handlers on the web view itself stay
    // until they are removed or the object is destroyed.
    void close() { frames.clear(); }

    // One of the engine's processes went, as the runtime reports it
    // (learn.microsoft.com/microsoft-edge/webview2/concepts/process-related-events and the
    // COREWEBVIEW2_PROCESS_FAILED_KIND reference):
    //   render-exited       the top page's renderer: all frames are gone and the view shows an error
    //                       page in a new renderer until Reload or a navigation;
    //   frame-exited <name> a frame-only renderer: that frame shows an error page, the top page lives;
    //   unresponsive        the top page's renderer hangs: raised again every few seconds while it
    //                       does (a script repeats the line);
    //   gpu-exited          the engine starts a new GPU process by itself: the page is unchanged;
    //   browser-exited      the browser process: the controller is closed for good, every call on
    //                       it or its environment fails with ERROR_INVALID_STATE.
    void fail_process(const std::string& what, const std::string& frame_name) {
        Ref<WebView> self = Ref<WebView>::share(this);  // a handler may let go of the view
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (what == "render-exited") {
            std::vector<std::string> names;
            for (const auto& [name, f] : frames) names.push_back(name);
            for (const auto& name : names) remove_frame(name);
            say("error page");
            kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
        } else if (what == "frame-exited") {
            auto it = frames.find(frame_name);
            if (it == frames.end()) {
                say("no frame " + frame_name);
                return;
            }
            say("error page in " + frame_name);
            kind = COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED;
        } else if (what == "unresponsive") {
            kind = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE;
        } else if (what == "gpu-exited") {
            kind = COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED;
        } else if (what == "browser-exited") {
            frames.clear();
            closed = true;
            ++g_browser;
            say("browser process exited");
            kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
        } else {
            say("unknown process failure: " + what);
            return;
        }
        Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind));
        process_failed.fire(static_cast<ICoreWebView2*>(this), args.get());
    }

    static constexpr HRESULT kClosed = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    bool closed = false;
    COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_level = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;

    Event<ICoreWebView2NavigationStartingEventHandler> navigation, frame_navigation;
    Event<ICoreWebView2ContentLoadingEventHandler> loading;
    Event<ICoreWebView2SourceChangedEventHandler> source_changed;
    Event<ICoreWebView2PermissionRequestedEventHandler> permission;
    Event<ICoreWebView2ContextMenuRequestedEventHandler> context_menu;
    Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed, frame_navigation_completed;
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_window;
    Event<ICoreWebView2WebMessageReceivedEventHandler> message;
    Event<ICoreWebView2WebResourceRequestedEventHandler> resource;
    Event<ICoreWebView2FrameCreatedEventHandler> frame_created;
    Event<ICoreWebView2DownloadStartingEventHandler> download;
    Event<ICoreWebView2ProcessFailedEventHandler> process_failed;
    std::map<std::string, Ref<Frame>> frames;
    std::vector<std::string> scripts, filters;
    std::string source = "about:blank";
    std::vector<std::string> history;
    std::map<std::string, Reach> network;  // by origin; see Reach
    std::function<void()> on_loaded;  // the controller's: what a load does to the picture
};

WebView* g_webview = nullptr;  // the one web view of the run, for the script; not a reference
class Controller;
Controller* g_controller = nullptr;  // its controller, likewise

// The picture: a controller whose parent window is hidden while a page loads, with IsVisible still
// TRUE, shows nothing and takes no input once the window is shown, until IsVisible goes FALSE and
// TRUE again; a host that sets IsVisible FALSE while hidden and TRUE when shown never meets it.
// https://github.com/MicrosoftEdge/WebView2Feedback/issues/4763
class Controller final : public Object<StubICoreWebView2Controller, ICoreWebView2Controller> {
public:
    explicit Controller(HWND parent) : webview_(new WebView()), parent_(parent) {
        g_webview = webview_.get();
        g_controller = this;
        webview_->on_loaded = [this] {
            if (visible_ && !IsWindowVisible(parent_)) blank_ = true;
        };
    }
    // A click of the user on the web view's area of the window.
    void click() {
        if (!IsWindowVisible(parent_) || !visible_ || blank_ || width_ == 0 || height_ == 0) {
            say("click lost: the web view shows nothing");
            return;
        }
        say("click reaches the page");
    }
    ~Controller() override {
        if (g_webview == webview_.get()) g_webview = nullptr;
        if (g_controller == this) g_controller = nullptr;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        webview_->AddRef();
        *out = static_cast<ICoreWebView2*>(webview_.get());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        if (webview_->closed) return WebView::kClosed;
        width_ = r.right - r.left;
        height_ = r.bottom - r.top;
        say("bounds " + std::to_string(width_) + "x" + std::to_string(height_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        if (webview_->closed) return WebView::kClosed;
        bool now = visible != FALSE;
        if (now && !visible_) blank_ = false;
        visible_ = now;
        say(visible ? "visible" : "hidden");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override {
        *visible = visible_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    // Without it the engine's drop-downs and input method windows stay where the window was.
    // https://learn.microsoft.com/microsoft-edge/webview2/reference/win32/icorewebview2controller#notifyparentwindowpositionchanged
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        say("parent moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        if (webview_->closed) {
            if (g_webview == webview_.get()) g_webview = nullptr;
            return WebView::kClosed;
        }
        say("closed");
        if (g_webview == webview_.get()) g_webview = nullptr;
        webview_->close();
        return S_OK;
    }

private:
    Ref<WebView> webview_;
    HWND parent_;
    bool visible_ = true;  // the runtime's default
    bool blank_ = false;
    LONG width_ = 0, height_ = 0;
};

class Environment final : public Object<StubICoreWebView2Environment, ICoreWebView2Environment> {
public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        if (browser_ != g_browser) return WebView::kClosed;
        if (parent == nullptr || !IsWindow(parent)) return E_INVALIDARG;
        auto handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
        g_queue.push_back([handler, parent] {
            if (FAILED(g_controller_fails)) {
                handler->Invoke(g_controller_fails, nullptr);
                return;
            }
            Ref<Controller> controller(new Controller(parent));
            handler->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                        LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        if (browser_ != g_browser) return WebView::kClosed;
        *out = new Response(content, status, narrow(reason ? reason : L""), narrow(headers ? headers : L""));
        return S_OK;
    }

private:
    int browser_ = g_browser;
};

void settle() {
    while (!g_queue.empty()) {
        // The entry is moved out and popped before it runs, because running it may add to the
        // queue. An environment completion that asks for a controller queues a second one, and the
        // same settle call runs it too.
        auto next = std::move(g_queue.front());
        g_queue.pop_front();
        next();
    }
}

// A message is one line of the script: "\n" in it stands for a line break.
std::string unescape(const std::string& rest) {
    std::string text;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
            text += '\n';
            ++i;
        } else {
            text += rest[i];
        }
    }
    return text;
}

void run_line(const std::string& line);

// A page that keeps calling on its own (a timer in its script): "repeat <ms> <line>" runs the line
// every <ms> on the UI thread, then lets the engine deliver what it owes, with "{n}" in it the
// tick's number from 1 and "{n%K}" that number modulo K; "repeat off" stops it.
constexpr UINT_PTR kRepeatTimer = 1;
HWND g_driver = nullptr;
std::string g_repeat_line;
unsigned long g_repeat_tick = 0;

std::string with_tick(const std::string& line, unsigned long tick) {
    std::string out;
    for (size_t i = 0; i < line.size();) {
        const size_t open = line.find("{n", i);
        const size_t close = open == std::string::npos ? open : line.find('}', open);
        if (close == std::string::npos) {
            out += line.substr(i);
            break;
        }
        out += line.substr(i, open - i);
        const std::string inner = line.substr(open + 2, close - open - 2);
        unsigned long value = tick;
        if (inner.size() > 1 && inner[0] == '%') {
            const unsigned long modulo = std::strtoul(inner.c_str() + 1, nullptr, 10);
            if (modulo > 0) value %= modulo;
        } else if (!inner.empty()) {
            out += line.substr(open, close + 1 - open);  // not ours: left as it is
            i = close + 1;
            continue;
        }
        out += std::to_string(value);
        i = close + 1;
    }
    return out;
}

void repeat(const std::string& every, const std::string& line) {
    if (g_driver == nullptr) return say("repeat needs the program driven from outside");
    if (every == "off") {
        KillTimer(g_driver, kRepeatTimer);
        g_repeat_line.clear();
        return;
    }
    const unsigned long ms = std::strtoul(every.c_str(), nullptr, 10);
    if (ms == 0 || line.empty()) return say("repeat wants <ms> <line>");
    g_repeat_line = line;
    g_repeat_tick = 0;
    SetTimer(g_driver, kRepeatTimer, static_cast<UINT>(ms), nullptr);
    say("repeating every " + std::to_string(ms) + " ms");
}

// One line: a verb, a word, and the rest of the line.
void run_line(const std::string& line) {
    std::istringstream in(line);
    std::string verb, word;
    in >> verb >> word;
    std::string rest;
    std::getline(in >> std::ws, rest);
    bool user = rest == "user";
    if (verb == "settle") return settle();
    if (verb == "repeat") return repeat(word, rest);
    if (verb == "runtime-22") {
        g_runtime_22 = word != "off";
        return;
    }
    if (verb == "click") {
        if (g_controller == nullptr) return say("no web view for: " + line);
        return g_controller->click();
    }
    if (g_webview == nullptr) {
        say("no web view for: " + line);
        return;
    }
    if (verb == "navigate") g_webview->load_top(word, user);
    else if (verb == "navigate-superseded")
        g_webview->supersede(word, rest);
    else if (verb == "reach")
        g_webview->set_reach(word, rest);
    else if (verb == "frame") g_webview->load_frame(word, rest.substr(0, rest.find(' ')), rest.find(" user") != std::string::npos);
    else if (verb == "frame-gone") g_webview->remove_frame(word);
    else if (verb == "child") {
        // child <name> <parent> <url> [user]
        std::istringstream more(rest);
        std::string parent, target, flag;
        more >> parent >> target >> flag;
        g_webview->load_child(word, parent, target, flag == "user");
    }
    else if (verb == "nested-frames") g_nested_frames = word != "off";
    else if (verb == "message") {
        g_webview->post_message(word, unescape(rest));
    }
    else if (verb == "route") {
        // route <url> [late <text>]
        std::string late = rest.rfind("late ", 0) == 0 ? unescape(rest.substr(5)) : std::string();
        g_webview->change_route(word, late);
    }
    else if (verb == "key") g_webview->press(word);
    else if (verb == "right-click") g_webview->right_click(word);
    else if (verb == "permission") g_webview->ask_permission(word, rest);
    else if (verb == "new-window") g_webview->open_window(word, user);
    else if (verb == "resource") g_webview->request(word);
    else if (verb == "download") g_webview->download_file(word, user);
    else if (verb == "download-broken") g_webview->download_file(word, user, true);
    else if (verb == "process-failed") g_webview->fail_process(word, rest);
    else if (verb == "save-link") g_webview->download_file(word, false, false, false);
    else say("unknown step: " + line);
}

// ---- driven from outside ------------------------------------------------------------------

void run_script(const std::string& script);

// A program that loads the stand-in is not the test: the test reaches the page through a
// message-only window ("DravlenStandinDriver") that runs, on the program's UI thread, each script it
// is sent with WM_COPYDATA, exactly as standin_run does in a test program.
LRESULT CALLBACK driver_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (data == nullptr || data->lpData == nullptr) return 0;
        run_script(std::string(static_cast<const char*>(data->lpData), data->cbData));
        return 1;
    }
    if (msg == WM_TIMER && wparam == kRepeatTimer && !g_repeat_line.empty()) {
        run_line(with_tick(g_repeat_line, ++g_repeat_tick));
        settle();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void drive_from_outside() {
    static bool started = false;
    if (started) return;
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableW(L"DRAVLEN_STANDIN_TRANSCRIPT", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    started = true;
    g_transcript_file = path;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &driver_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"DravlenStandinDriver";
    RegisterClassExW(&wc);
    g_driver = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

void run_script(const std::string& script) {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) run_line(line);
    }
}

}  // namespace

extern "C" {

STANDIN_API HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (done == nullptr) return E_POINTER;
    if (g_runtime_missing) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    drive_from_outside();
    say("environment " + (user_data_folder ? narrow(user_data_folder) : std::string("(none)")));
    auto handler = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
    g_queue.push_back([handler] {
        if (FAILED(g_environment_fails)) {
            handler->Invoke(g_environment_fails, nullptr);
            return;
        }
        Ref<Environment> environment(new Environment());
        handler->Invoke(S_OK, environment.get());
    });
    return S_OK;
}

// On success the caller owns the string and frees it with CoTaskMemFree; on failure the out
// pointer is set to null.
STANDIN_API HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
    if (version == nullptr) return E_POINTER;
    if (g_runtime_missing) {
        *version = nullptr;
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    *version = dup("0.0.0.0 stand-in");
    return S_OK;
}

STANDIN_API void standin_set_runtime_missing(int missing) { g_runtime_missing = missing != 0; }

STANDIN_API void standin_fail_creation(long environment, long controller) {
    g_environment_fails = static_cast<HRESULT>(environment);
    g_controller_fails = static_cast<HRESULT>(controller);
}

// Steps run on the calling thread and are finished on return, apart from completions still waiting
// for "settle". A null script counts as empty.
STANDIN_API void standin_run(const char* script) {
    std::istringstream in(script ? script : "");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) run_line(line);
    }
}

STANDIN_API int standin_take_transcript(char* out, int size) {
    std::string all;
    for (const auto& line : g_transcript) all += line + "\n";
    // If the text and its terminator do not fit, the needed size comes back negated and the
    // transcript is kept for another try. "closed\n" is 7 characters: a size of 7 returns -8, a
    // size of 8 returns 7 and clears the transcript.
    if (static_cast<int>(all.size()) + 1 > size) return -static_cast<int>(all.size() + 1);
    memcpy(out, all.c_str(), all.size() + 1);
    g_transcript.clear();
    return static_cast<int>(all.size());
}

// Reports sizes as standin_take_transcript does but clears nothing, so it can be read again. With
// no web view or no script added, the result is an empty string and 0.
STANDIN_API int standin_last_script(char* out, int size) {
    std::string script = g_webview && !g_webview->scripts.empty() ? g_webview->scripts.back() : std::string();
    if (static_cast<int>(script.size()) + 1 > size) return -static_cast<int>(script.size() + 1);
    memcpy(out, script.c_str(), script.size() + 1);
    return static_cast<int>(script.size());
}

STANDIN_API void standin_counts(StandinCounts* counts) {
    counts->live_objects = g_live;
    counts->registrations = g_registrations;
    counts->tokens_added = g_tokens_added;
    counts->tokens_removed = g_tokens_removed;
    // A value above zero means completions are still owed, and what they hold may account for
    // objects counted as live.
    counts->queued = static_cast<long>(g_queue.size());
}

}  // extern "C"
