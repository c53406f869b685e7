#include "framework/backends/win32/single_instance.hpp"

#include <windows.h>
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/backends/win32/instance_mutex_pattern.hpp"
#include "framework/backends/win32/pipe_handoff.hpp"
#include "framework/core/base/handoff_rules.hpp"
#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::Handle;
using os::win32::last_error_text;
using os::win32::narrow;
using os::win32::widen;

constexpr DWORD ms(std::chrono::milliseconds d) { return static_cast<DWORD>(d.count()); }

std::wstring sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) return {};
    std::wstring out(text);
    ::LocalFree(text);
    return out;
}

std::wstring token_user_sid(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD bytes = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &bytes);
    if (bytes == 0) return {};
    std::vector<unsigned char> buffer(bytes);
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), bytes, &bytes)) return {};
    return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// A security descriptor that admits only the given user (and nobody else, not even through
// inheritance), for the mutex and every pipe instance.
class UserOnly {
public:
    explicit UserOnly(const std::wstring& sid) {
        std::wstring sddl = L"D:P(A;;GA;;;" + sid + L")";
        if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr)) {
            attrs_.nLength = sizeof attrs_;
            attrs_.lpSecurityDescriptor = sd_;
            attrs_.bInheritHandle = FALSE;
        }
    }
    ~UserOnly() {
        if (sd_ != nullptr) ::LocalFree(sd_);
    }
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
    bool ok() const { return sd_ != nullptr; }
    SECURITY_ATTRIBUTES* get() { return &attrs_; }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES attrs_{};
};

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    int argc = 0;
    LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argv == nullptr) return args;
    for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
    ::LocalFree(argv);
    return args;
}

std::string own_cwd() {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return {};
    std::wstring buffer(n, L'\0');
    n = ::GetCurrentDirectoryW(n, buffer.data());
    buffer.resize(n);
    return narrow(buffer);
}

// The later copy: find the primary's pipe, check that the primary runs as this user, hand over.
void hand_over(const std::wstring& pipe_name, const std::wstring& user_sid) {
    Handle pipe;
    for (int attempt = 0; attempt < kHandoffConnectAttempts && !pipe.valid(); ++attempt) {
        pipe.reset(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (pipe.valid()) break;
        if (::GetLastError() == ERROR_PIPE_BUSY) {
            ::WaitNamedPipeW(pipe_name.c_str(), ms(kHandoffConnectPause));
        } else {
            ::Sleep(ms(kHandoffConnectPause));
        }
    }
    if (!pipe.valid()) return;
    // Whoever answers must be this user's own copy: the command line may carry a link with a token.
    ULONG server_pid = 0;
    if (!::GetNamedPipeServerProcessId(pipe.get(), &server_pid)) return;
    Handle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_pid));
    if (!server.valid() || token_user_sid(server.get()) != user_sid) return;
    Handoff handoff{own_arguments(), own_cwd(), ""};
    if (send_handoff(pipe.get(), handoff, ms(kHandoffAckWait))) {
        // The primary raises its window next; Windows lets it only with this process's consent.
        ::AllowSetForegroundWindow(server_pid);
    }
}

}  // namespace

struct SingleInstance::Impl {
    std::wstring mutex_name;
    std::wstring pipe_name;
    std::wstring user_sid;
    Deliver deliver;
    std::mutex lock;              // guards the claim: mutex handle, stop event, thread
    Handle mutex;
    Handle stop;
    std::thread server;

    ~Impl() { give_up(); }

    // Returns false when another process holds the claim.
    Result<bool> claim() {
        UserOnly security(user_sid);
        if (!security.ok()) return Error{"single instance: " + last_error_text()};
        Handle m(::CreateMutexW(security.get(), FALSE, mutex_name.c_str()));
        DWORD error = ::GetLastError();
        if (!m.valid()) {
            // A mutex of that name that this user may not open is held by someone else: not ours.
            if (error == ERROR_ACCESS_DENIED) return false;
            return Error{"single instance: " + os::win32::error_text(error)};
        }
        if (error == ERROR_ALREADY_EXISTS) return false;
        mutex = std::move(m);
        stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stop.valid()) return Error{"single instance: " + last_error_text()};
        server = std::thread([this, stop_event = stop.get()] { serve(stop_event); });
        return true;
    }

    void give_up() {
        std::thread ending;
        {
            std::lock_guard guard(lock);
            if (!mutex.valid()) return;
            ::SetEvent(stop.get());
            ending = std::move(server);
        }
        if (ending.joinable()) ending.join();
        std::lock_guard guard(lock);
        mutex.reset();
        stop.reset();
    }

    // One pipe instance, open for a client. Only the first of a claim is made as the first of its
    // name, so that a process that made the name before us makes this fail instead of receiving
    // our launches; the later ones are made while one of ours is open, so the name never lapses.
    Handle open_instance(UserOnly& security, bool first) const {
        const DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
        return Handle(::CreateNamedPipeW(pipe_name.c_str(), mode,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, security.get()));
    }

    enum class Wait { Connected, Failed, Stopped };

    static Wait wait_for_client(HANDLE pipe, HANDLE connected, HANDLE stop_event) {
        OVERLAPPED ov{};
        ov.hEvent = connected;
        ::ResetEvent(connected);
        if (::ConnectNamedPipe(pipe, &ov)) return Wait::Connected;
        DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED) return Wait::Connected;
        if (error != ERROR_IO_PENDING) return Wait::Failed;
        HANDLE waits[2] = {connected, stop_event};
        DWORD n = 0;
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe, &ov);
            ::GetOverlappedResult(pipe, &ov, &n, TRUE);
            return Wait::Stopped;
        }
        return ::GetOverlappedResult(pipe, &ov, &n, FALSE) ? Wait::Connected : Wait::Failed;
    }

    // One accepted client, served on a thread of its own so that a slow one holds up no other.
    struct Peer {
        Handle pipe;
        Handle cancel;  // manual-reset: displaced, or the guard stops
        std::thread worker;
        std::atomic<bool> done{false};
    };

    void serve_one(Peer& peer) {
        auto handoff = receive_handoff(peer.pipe.get(), ms(kHandoffPeerDeadline), peer.cancel.get());
        ::DisconnectNamedPipe(peer.pipe.get());
        peer.pipe.reset();
        if (handoff && deliver) deliver(std::move(*handoff));
        peer.done = true;
    }

    void serve(HANDLE stop_event) {
        UserOnly security(user_sid);
        Handle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!security.ok() || !connected.valid()) return;
        HandoffSlots<std::shared_ptr<Peer>> live;
        std::vector<std::shared_ptr<Peer>> ending;  // displaced, their threads finishing
        auto join_finished = [&] {
            for (auto it = ending.begin(); it != ending.end();) {
                if (!(*it)->done) {
                    ++it;
                    continue;
                }
                (*it)->worker.join();
                it = ending.erase(it);
            }
            std::vector<std::shared_ptr<Peer>> finished;
            for (const auto& p : live.live()) {
                if (p->done) finished.push_back(p);
            }
            for (auto& p : finished) {
                live.finish(p);
                p->worker.join();
            }
        };

        Handle listening = open_instance(security, true);
        while (listening.valid()) {
            Wait waited = wait_for_client(listening.get(), connected.get(), stop_event);
            if (waited == Wait::Stopped) break;
            Handle next = open_instance(security, false);
            join_finished();
            auto peer = std::make_shared<Peer>();
            peer->cancel.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            if (waited == Wait::Connected && peer->cancel.valid()) {
                peer->pipe = std::move(listening);
                if (auto displaced = live.admit(peer)) {
                    ::SetEvent((*displaced)->cancel.get());
                    ending.push_back(std::move(*displaced));
                }
                try {
                    peer->worker = std::thread([this, p = peer.get()] { serve_one(*p); });
                } catch (const std::system_error&) {
                    live.finish(peer);  // no thread to spare: this client is dropped, the guard serves on
                }
            }
            listening = std::move(next);
        }
        for (auto& p : live.take_all()) {
            ::SetEvent(p->cancel.get());
            ending.push_back(std::move(p));
        }
        for (auto& p : ending) p->worker.join();
    }
};

static_assert(std::wstring_view(kInstanceMutexPattern).find(L"<app-id>") <
                      std::wstring_view(kInstanceMutexPattern).find(L"<user-sid>") &&
                  std::wstring_view(kInstanceMutexPattern).find(L"<user-sid>") != std::wstring_view::npos,
              "the mutex pattern names the application id, then the user");

std::wstring instance_mutex_name(const std::string& app_id, const std::wstring& user_sid) {
    // Both places are found in the pattern before anything is put in, so an id that happens to
    // contain the other placeholder stays as it is.
    const std::wstring_view pattern = kInstanceMutexPattern;
    const std::wstring_view app = L"<app-id>", user = L"<user-sid>";
    const size_t at_app = pattern.find(app), at_user = pattern.find(user);
    const size_t gap = at_user - (at_app + app.size());
    return std::wstring(pattern.substr(0, at_app)) + widen(app_id) +
           std::wstring(pattern.substr(at_app + app.size(), gap)) + user_sid +
           std::wstring(pattern.substr(at_user + user.size()));
}

std::wstring instance_pipe_name(const std::string& app_id, const std::wstring& user_sid) {
    return L"\\\\.\\pipe\\" + widen(app_id) + L"." + user_sid + L".instance";
}

std::wstring current_user_sid() { return token_user_sid(::GetCurrentProcess()); }

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() = default;

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& app_id, Deliver deliver) {
    auto impl = std::make_unique<Impl>();
    impl->user_sid = current_user_sid();
    if (impl->user_sid.empty()) return Error{"single instance: cannot read this user's identity"};
    impl->mutex_name = instance_mutex_name(app_id, impl->user_sid);
    impl->pipe_name = instance_pipe_name(app_id, impl->user_sid);
    impl->deliver = std::move(deliver);
    auto claimed = impl->claim();
    if (!claimed) return Error{claimed.error()};
    if (!*claimed) {
        hand_over(impl->pipe_name, impl->user_sid);
        return std::unique_ptr<SingleInstance>();
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

void SingleInstance::release() { impl_->give_up(); }

bool SingleInstance::reclaim() {
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->mutex.valid()) return true;
    }
    std::lock_guard guard(impl_->lock);
    auto claimed = impl_->claim();
    return claimed && *claimed;
}

}  // namespace dravlen::fw::win32
