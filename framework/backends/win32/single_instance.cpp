#include "framework/backends/win32/single_instance.hpp"

#include <windows.h>

#include <sddl.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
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

std::vector<unsigned char> token_information(HANDLE process, TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw)) return {};
    Handle token(raw);
    DWORD bytes = 0;
    ::GetTokenInformation(token.get(), kind, nullptr, 0, &bytes);
    if (bytes == 0) return {};
    std::vector<unsigned char> buffer(bytes);
    if (!::GetTokenInformation(token.get(), kind, buffer.data(), bytes, &bytes)) return {};
    return buffer;
}

std::wstring token_user_sid(HANDLE process) {
    auto buffer = token_information(process, TokenUser);
    if (buffer.empty()) return {};
    return sid_text(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

// The mandatory level's relative id (low 0x1000, medium 0x2000, high 0x3000, ...), or none.
std::optional<DWORD> token_integrity(HANDLE process) {
    auto buffer = token_information(process, TokenIntegrityLevel);
    if (buffer.empty()) return std::nullopt;
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    if (sid == nullptr || !::IsValidSid(sid)) return std::nullopt;
    const UCHAR parts = *::GetSidSubAuthorityCount(sid);
    if (parts == 0) return std::nullopt;
    return *::GetSidSubAuthority(sid, static_cast<DWORD>(parts - 1));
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

// The later copy: find the primary's pipe, check who serves it, hand over.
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
    auto server_pid = trusted_server(pipe.get(), user_sid, current_session_id());
    if (!server_pid) return;
    // The primary raises its window as soon as it has the command line, and Windows lets it only
    // with this process's consent, given before the primary can ask.
    ::AllowSetForegroundWindow(*server_pid);
    (void)send_handoff(pipe.get(), Handoff{own_arguments(), own_cwd(), ""}, ms(kHandoffAckWait));
}

}  // namespace

std::optional<DWORD> trusted_server(HANDLE pipe, const std::wstring& user_sid, DWORD session) {
    // Whoever answers must be this user's own copy in this session, and no less trusted than this
    // process: the command line may carry a link with a sign-in code, and a pipe name is open to
    // every process of the machine to make first.
    ULONG server_pid = 0, server_session = 0;
    if (!::GetNamedPipeServerProcessId(pipe, &server_pid)) return std::nullopt;
    if (!::GetNamedPipeServerSessionId(pipe, &server_session) || server_session != session) return std::nullopt;
    Handle server(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, server_pid));
    if (!server.valid() || token_user_sid(server.get()) != user_sid) return std::nullopt;
    auto theirs = token_integrity(server.get()), ours = token_integrity(::GetCurrentProcess());
    if (!theirs || !ours || *theirs < *ours) return std::nullopt;
    return static_cast<DWORD>(server_pid);
}

struct SingleInstance::Impl {
    std::wstring mutex_name;
    std::wstring pipe_name;
    std::wstring user_sid;
    Deliver deliver;
    std::mutex lock;  // guards the claim: mutex handle, stop event, thread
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
        // The pipe's first instance belongs to the claim: when another process made the name
        // first, later launches would hand it their command lines, so this copy cannot be the
        // running one (the mutex goes with m).
        // Windows refuses FILE_FLAG_FIRST_PIPE_INSTANCE on a name that exists; Wine does not, so
        // the name is looked for first too (a name with no instance answers "not found").
        if (::WaitNamedPipeW(pipe_name.c_str(), 1) || ::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return Error{"single instance: another process has made the hand-over pipe"};
        }
        Handle first = open_instance(security, true);
        if (!first.valid()) return Error{"single instance: the hand-over pipe is taken: " + last_error_text()};
        Handle stopping(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!stopping.valid()) return Error{"single instance: " + last_error_text()};
        try {
            server = std::thread([this, stop_event = stopping.get(), p = std::move(first)]() mutable {
                serve(stop_event, std::move(p));
            });
        } catch (const std::system_error& e) {
            return Error{std::string("single instance: ") + e.what()};
        }
        mutex = std::move(m);
        stop = std::move(stopping);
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

    // Waits for the next client; whenever a served one finishes meanwhile (`finished`, signalled by
    // its thread), `reap` lets its thread and handles go at once rather than at the next client,
    // which may be a long time coming.
    template <class Reap>
    static Wait wait_for_client(HANDLE pipe, HANDLE connected, HANDLE stop_event, HANDLE finished, Reap&& reap) {
        OVERLAPPED ov{};
        ov.hEvent = connected;
        ::ResetEvent(connected);
        if (::ConnectNamedPipe(pipe, &ov)) return Wait::Connected;
        DWORD error = ::GetLastError();
        if (error == ERROR_PIPE_CONNECTED) return Wait::Connected;
        if (error != ERROR_IO_PENDING) return Wait::Failed;
        HANDLE waits[3] = {connected, stop_event, finished};
        DWORD n = 0;
        for (;;) {
            const DWORD woke = ::WaitForMultipleObjects(3, waits, FALSE, INFINITE);
            if (woke == WAIT_OBJECT_0 + 2) {
                reap();
                continue;
            }
            if (woke != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe, &ov);
                ::GetOverlappedResult(pipe, &ov, &n, TRUE);
                return Wait::Stopped;
            }
            return ::GetOverlappedResult(pipe, &ov, &n, FALSE) ? Wait::Connected : Wait::Failed;
        }
    }

    // One accepted client, served on a thread of its own so that a slow one holds up no other.
    struct Peer {
        Handle pipe;
        Handle cancel;              // manual-reset: displaced, or the guard stops
        HANDLE finished = nullptr;  // the guard's, signalled once `done` is set
        std::thread worker;
        std::atomic<bool> done{false};
    };

    void serve_one(Peer& peer) {
        auto handoff = receive_handoff(peer.pipe.get(), ms(kHandoffPeerDeadline), peer.cancel.get());
        if (handoff) {
            if (deliver) deliver(std::move(*handoff));
            // Disconnecting throws away what the peer has not read yet, the acknowledgement
            // included, and a later copy without it reports a failed hand-over.
            await_peer_close(peer.pipe.get(), ms(kHandoffPeerDeadline), peer.cancel.get());
        }
        ::DisconnectNamedPipe(peer.pipe.get());
        peer.pipe.reset();
        peer.done = true;
        ::SetEvent(peer.finished);
    }

    void serve(HANDLE stop_event, Handle listening) {
        UserOnly security(user_sid);
        Handle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Handle peer_done(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!security.ok() || !connected.valid() || !peer_done.valid()) return;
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

        while (listening.valid()) {
            Wait waited = wait_for_client(listening.get(), connected.get(), stop_event, peer_done.get(), join_finished);
            if (waited == Wait::Stopped) break;
            Handle next = open_instance(security, false);
            join_finished();
            auto peer = std::make_shared<Peer>();
            peer->cancel.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            peer->finished = peer_done.get();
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

std::wstring instance_pipe_name(const std::string& app_id, const std::wstring& user_sid, DWORD session) {
    // Pipe names are machine-wide while the mutex is per session: a copy of the same user in
    // another session has a pipe of its own.
    return L"\\\\.\\pipe\\" + widen(app_id) + L"." + user_sid + L"." + std::to_wstring(session) + L".instance";
}

std::wstring current_user_sid() { return token_user_sid(::GetCurrentProcess()); }

DWORD current_session_id() {
    DWORD session = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return 0;
    return session;
}

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() = default;

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& app_id, Deliver deliver) {
    auto impl = std::make_unique<Impl>();
    impl->user_sid = current_user_sid();
    if (impl->user_sid.empty()) return Error{"single instance: cannot read this user's identity"};
    impl->mutex_name = instance_mutex_name(app_id, impl->user_sid);
    impl->pipe_name = instance_pipe_name(app_id, impl->user_sid, current_session_id());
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
