// The single-instance guard. The lock file decides who is primary (flock is released by the
// kernel when a process dies, so a crash never leaves a stale claim); the socket next to it only
// carries later launches' command lines to the primary.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/core/base/handoff_rules.hpp"
#include "framework/backends/gtk/session/activation.hpp"
#include "framework/backends/gtk/session/private_dir.hpp"
#include "framework/backends/gtk/session/session.hpp"

namespace dravlen::fw::gtk {
namespace {

namespace fs = std::filesystem;

std::string sys_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// ---- the later process ----------------------------------------------------------------------

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

bool fill_address(sockaddr_un& addr, const fs::path& path) {
    const std::string& p = path.native();
    if (p.size() >= sizeof addr.sun_path) return false;
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

bool peer_is_us(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

int connect_to_primary(const fs::path& socket_path) {
    sockaddr_un addr{};
    if (!fill_address(addr, socket_path)) return -1;
    for (int attempt = 0; attempt < kHandoffConnectAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kHandoffConnectPause);
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void wait_for_ack(int fd) {
    auto deadline = std::chrono::steady_clock::now() + kHandoffAckWait;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        char ack = 0;
        ssize_t n = ::recv(fd, &ack, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        return;  // the ack, or the primary went away: either way there is nothing more to wait for
    }
}

// Hands this process's command line over. Whatever happens, the caller ends with code 0: a
// running instance exists (someone holds the lock), so starting a second one is never right.
void hand_over(const fs::path& socket_path) {
    char* cwd = g_get_current_dir();
    Handoff handoff{own_arguments(), cwd, launch_token()};
    g_free(cwd);
    auto frame = encode_handoff(handoff);
    if (!frame) return;
    int fd = connect_to_primary(socket_path);
    if (fd < 0) return;
    if (peer_is_us(fd) && send_all(fd, *frame)) wait_for_ack(fd);
    ::close(fd);
}

// ---- the primary ----------------------------------------------------------------------------

struct Peer;

}  // namespace

// What the primary keeps while it serves later launches. Each hand-over in progress holds a share,
// so its last (cancelled) callback finds the listener even after the guard itself is gone.
struct SingleInstance::Listener : std::enable_shared_from_this<Listener> {
    // Event-loop thread only; emptied when the guard goes, so nothing reaches a program that ended.
    Platform::SecondLaunchFn on_second_launch;
    fs::path socket_path;
    GSocketService* service = nullptr;
    int lock_fd = -1;
    // Hand-overs in progress, oldest first. Only the event-loop thread touches it.
    HandoffSlots<Peer*> peers;
    // Set by a release from any thread; read by the event loop so that nothing more is served.
    std::atomic<bool> released{false};
    std::mutex release_mutex;  // orders release, reclaim and teardown
};

namespace {

using Listener = SingleInstance::Listener;

// One incoming connection, from accept to the acknowledgement. Every asynchronous step takes the
// peer's cancellable, so one cancel (the deadline, displacement, the listener stopping) ends
// whichever step is pending and its callback frees the peer.
struct Peer {
    Peer(std::shared_ptr<Listener> l, GSocketConnection* c)
        : listener(std::move(l)), connection(G_SOCKET_CONNECTION(g_object_ref(c))), cancel(g_cancellable_new()) {
        deadline = g_timeout_add(static_cast<guint>(kHandoffPeerDeadline.count()), on_deadline, this);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    std::shared_ptr<Listener> listener;
    GSocketConnection* connection;
    GCancellable* cancel;
    guint deadline = 0;
    char header[kHandoffHeaderSize] = {};
    std::string payload;
    Handoff handoff;
    static constexpr char kAck = kHandoffAck;

    ~Peer() {
        if (deadline != 0) g_source_remove(deadline);
        listener->peers.finish(this);
        g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
        g_object_unref(connection);
        g_object_unref(cancel);
    }
    GInputStream* in() { return g_io_stream_get_input_stream(G_IO_STREAM(connection)); }
    GOutputStream* out() { return g_io_stream_get_output_stream(G_IO_STREAM(connection)); }

    // Off the list of live hand-overs; its pending step ends as cancelled and frees it.
    void cut() {
        listener->peers.finish(this);
        g_cancellable_cancel(cancel);
    }

    static gboolean on_deadline(gpointer data) {
        auto* peer = static_cast<Peer*>(data);
        peer->deadline = 0;
        peer->cut();
        return G_SOURCE_REMOVE;
    }
};

void present_launch(Listener& listener, Handoff handoff) {
    if (!listener.on_second_launch) return;  // the guard is gone
    const std::string startup_id = handoff.startup_id;
#ifdef GDK_WINDOWING_X11
    // The launcher's startup id carries the time of the user's action; with it on the display the
    // window manager lets our focus request through instead of treating it as focus stealing.
    GdkDisplay* display = gdk_display_get_default();
    bool x11 = display != nullptr && GDK_IS_X11_DISPLAY(display);
    if (x11 && !startup_id.empty() && g_utf8_validate(startup_id.c_str(), -1, nullptr)) {
        gdk_x11_display_set_startup_notification_id(display, startup_id.c_str());
    }
#endif
    // The window's present request carries it: on Wayland it is the only way to the front.
    if (!startup_id.empty() && g_utf8_validate(startup_id.c_str(), -1, nullptr)) offer_activation_token(startup_id);
    listener.on_second_launch(std::move(handoff.args), std::move(handoff.cwd));
#ifdef GDK_WINDOWING_X11
    // Ends the launcher's busy feedback, which the later process never completes itself.
    if (x11 && !startup_id.empty() && g_utf8_validate(startup_id.c_str(), -1, nullptr)) {
        gdk_notify_startup_complete_with_id(startup_id.c_str());
    }
#endif
}

void on_ack_written(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Peer> peer(static_cast<Peer*>(data));
    // The message arrived whole; act on it even if the later process stopped waiting.
    g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, nullptr);
    std::shared_ptr<Listener> listener = peer->listener;
    Handoff handoff = std::move(peer->handoff);
    peer.reset();
    present_launch(*listener, std::move(handoff));
}

void on_payload(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Peer> peer(static_cast<Peer*>(data));
    gsize got = 0;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &got, nullptr) || got != peer->payload.size()) {
        return;
    }
    auto handoff = decode_handoff_payload(peer->payload);
    if (!handoff) return;  // malformed: dropped, the connection closes
    Peer* p = peer.release();  // owned by the pending write from here on
    p->handoff = std::move(*handoff);
    p->payload.clear();
    g_output_stream_write_all_async(p->out(), &Peer::kAck, 1, G_PRIORITY_DEFAULT, p->cancel, on_ack_written, p);
}

void on_header(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Peer> peer(static_cast<Peer*>(data));
    gsize got = 0;
    if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &got, nullptr) || got != kHandoffHeaderSize) {
        return;
    }
    auto length = decode_handoff_length(std::string_view(peer->header, kHandoffHeaderSize));
    if (!length) return;  // oversized: dropped before anything is allocated for it
    Peer* p = peer.release();  // owned by the pending read from here on
    p->payload.assign(*length, '\0');
    g_input_stream_read_all_async(p->in(), p->payload.data(), p->payload.size(), G_PRIORITY_DEFAULT, p->cancel,
                                  on_payload, p);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* listener = static_cast<Listener*>(data);
    if (listener->released.load()) return TRUE;  // a released instance serves no one
    GSocket* socket = g_socket_connection_get_socket(connection);
    GCredentials* cred = g_socket_get_credentials(socket, nullptr);
    bool ours = cred != nullptr && g_credentials_get_unix_user(cred, nullptr) == ::geteuid();
    if (cred != nullptr) g_object_unref(cred);
    if (!ours) return TRUE;  // the reference GIO holds closes it

    auto* peer = new Peer(listener->shared_from_this(), connection);
    if (auto displaced = listener->peers.admit(peer)) (*displaced)->cut();
    g_input_stream_read_all_async(peer->in(), peer->header, kHandoffHeaderSize, G_PRIORITY_DEFAULT, peer->cancel,
                                  on_header, peer);
    return TRUE;
}

Result<void> listen_for_launches(Listener& listener) {
    const fs::path& socket_path = listener.socket_path;
    sockaddr_un addr{};
    if (!fill_address(addr, socket_path)) return Error{"instance socket path is too long: " + socket_path.string()};
    // We hold the lock, so any socket file here is a dead primary's leftover.
    ::unlink(socket_path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{sys_error("cannot create the instance socket")};
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        Error e{sys_error("cannot listen on " + socket_path.string())};
        ::close(fd);
        return e;
    }
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (socket == nullptr) {
        Error e{std::string("cannot use the instance socket: ") + error->message};
        g_error_free(error);
        ::close(fd);
        return e;
    }
    listener.service = g_socket_service_new();
    bool added = g_socket_listener_add_socket(G_SOCKET_LISTENER(listener.service), socket, nullptr, &error);
    g_object_unref(socket);
    if (!added) {
        Error e{std::string("cannot accept on the instance socket: ") + error->message};
        g_error_free(error);
        g_clear_object(&listener.service);
        return e;
    }
    g_signal_connect(listener.service, "incoming", G_CALLBACK(on_incoming), &listener);
    g_socket_service_start(listener.service);
    return success();
}

void stop_listening(Listener& listener) {
    if (listener.service != nullptr) {
        g_socket_service_stop(listener.service);
        g_socket_listener_close(G_SOCKET_LISTENER(listener.service));
        g_signal_handlers_disconnect_by_data(listener.service, &listener);
        g_clear_object(&listener.service);
    }
    for (Peer* peer : listener.peers.take_all()) g_cancellable_cancel(peer->cancel);
}

bool try_lock(int fd) {
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

// Runs `fn` with the listener on the event-loop thread, unless the listener is gone by then.
void on_loop(const std::shared_ptr<Listener>& listener, void (*fn)(Listener&)) {
    struct Call {
        std::weak_ptr<Listener> listener;
        void (*fn)(Listener&);
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* call = static_cast<Call*>(data);
            if (auto l = call->listener.lock()) call->fn(*l);
            return G_SOURCE_REMOVE;
        },
        new Call{listener, fn}, [](gpointer data) { delete static_cast<Call*>(data); });
}

}  // namespace

SingleInstance::SingleInstance(std::shared_ptr<Listener> listener) : listener_(std::move(listener)) {}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& app_id,
                                                                Platform::SecondLaunchFn on_second_launch) {
    auto dir = instance_dir(app_id);
    if (!dir) return Error{dir.error()};
    const fs::path lock_path = *dir / "instance.lock";
    const fs::path socket_path = *dir / "instance.sock";

    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return Error{sys_error("cannot open " + lock_path.string())};
    if (!try_lock(lock_fd)) {
        int err = errno;
        ::close(lock_fd);
        if (err != EWOULDBLOCK) {
            errno = err;
            return Error{sys_error("cannot lock " + lock_path.string())};
        }
        hand_over(socket_path);
        return std::unique_ptr<SingleInstance>();
    }

    auto listener = std::make_shared<Listener>();
    listener->on_second_launch = std::move(on_second_launch);
    listener->socket_path = socket_path;
    listener->lock_fd = lock_fd;
    // Without a listener this is still the one instance (it holds the lock): it runs, and later
    // launches find no one to hand over to and end on their own.
    (void)listen_for_launches(*listener);
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(listener)));
}

SingleInstance::~SingleInstance() {
    Listener& l = *listener_;
    {
        std::lock_guard lock(l.release_mutex);
        // After a release the socket file may be the next primary's; before it, it is ours to take
        // away, ahead of the lock, for the reason release() gives.
        if (!l.released.exchange(true)) ::unlink(l.socket_path.c_str());
        ::close(l.lock_fd);  // closing the only descriptor of the lock file drops the lock
        l.lock_fd = -1;
    }
    l.on_second_launch = nullptr;
    stop_listening(l);
}

void SingleInstance::release() {
    {
        std::lock_guard lock(listener_->release_mutex);
        if (listener_->released.exchange(true) || listener_->lock_fd < 0) return;
        // The socket file goes first: once the lock is free a new primary binds its own socket at
        // this path, and removing the file after that would cut the new copy off.
        ::unlink(listener_->socket_path.c_str());
        ::flock(listener_->lock_fd, LOCK_UN);
    }
    // GIO objects belong to the event-loop thread.
    on_loop(listener_, [](Listener& l) {
        if (l.released.load()) stop_listening(l);
    });
}

bool SingleInstance::reclaim() {
    std::lock_guard lock(listener_->release_mutex);
    if (!listener_->released.load()) return true;
    if (listener_->lock_fd < 0) return false;
    // Another copy became primary meanwhile: it serves later launches now.
    if (!try_lock(listener_->lock_fd)) return false;
    listener_->released = false;
    on_loop(listener_, [](Listener& l) {
        if (l.released.load()) return;
        stop_listening(l);
        (void)listen_for_launches(l);
    });
    return true;
}

}  // namespace dravlen::fw::gtk
