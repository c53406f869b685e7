#include "framework/backends/gtk/platform/bridge_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "framework/backends/gtk/bridge/isolated_bridge_js.hpp"
#include "framework/backends/gtk/web_process/bridge_messages.hpp"
#include "framework/core/bridge/page/page_scripts.hpp"

namespace dravlen::fw::gtk {
namespace {

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
    std::string text(source);
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

// The thread that runs the event loop: the first bridge is made there, with the first window.
std::thread::id g_loop_thread;

// WebKit's objects are not thread-safe, and a reference dropped on another thread may free one
// under the loop's feet. The core hands every answer back to the loop; this check keeps it so.
void require_loop_thread(const char* what) {
    if (std::this_thread::get_id() == g_loop_thread) return;
    std::fprintf(stderr, "dravlen: a bridge reply was %s off the event-loop thread\n", what);
    std::abort();
}

// A GVariant string must be UTF-8: an answer that is not (it never should be) is mended.
GVariant* reply_parameters(bool ok, const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        return g_variant_new(kBridgeReplyFormat, ok ? TRUE : FALSE, text.c_str());
    }
    char* mended = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    GVariant* parameters = g_variant_new(kBridgeReplyFormat, ok ? TRUE : FALSE, mended);
    g_free(mended);
    return parameters;
}

// One call's way back to its frame; the core's BridgeReply owns it and calls it at most once.
class PendingReply {
public:
    explicit PendingReply(WebKitUserMessage* message) : message_(WEBKIT_USER_MESSAGE(g_object_ref(message))) {
        require_loop_thread("created");
    }
    ~PendingReply() {
        require_loop_thread("released");
        g_object_unref(message_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void operator()(const BridgeAnswer& answer) const {
        require_loop_thread("answered");
        GVariant* parameters = answer ? reply_parameters(true, *answer) : reply_parameters(false, answer.error());
        webkit_user_message_send_reply(message_, webkit_user_message_new(kMessageBridgeReply, parameters));
    }

private:
    WebKitUserMessage* message_;
};

struct Deliver {
    std::unique_ptr<PendingReply> pending;
    void operator()(BridgeAnswer answer) const { (*pending)(answer); }
};

}  // namespace

BridgeHost::BridgeHost(WindowSink& sink) : sink_(sink), manager_(webkit_user_content_manager_new()) {
    if (g_loop_thread == std::thread::id()) g_loop_thread = std::this_thread::get_id();
    add_script(manager_, page::page_bridge_script(), nullptr);
    add_script(manager_, page::bridge_transport_script(scripts::kIsolatedBridgeScript), kBridgeWorld);
    add_script(manager_, page::link_opener_script(), kBridgeWorld);
}

BridgeHost::~BridgeHost() {
    detach();
    g_object_unref(manager_);
}

void BridgeHost::attach(WebKitWebView* view) {
    detach();
    view_ = view;
    g_signal_connect(view_, "user-message-received", G_CALLBACK(&BridgeHost::on_message), this);
}

void BridgeHost::detach() {
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    view_ = nullptr;
}

gboolean BridgeHost::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    if (g_strcmp0(webkit_user_message_get_name(message), kMessageBridgeCall) != 0) return FALSE;
    auto& host = *static_cast<BridgeHost*>(self);
    BridgeReply answer(Deliver{std::make_unique<PendingReply>(message)});
    // The web process names the calling frame from its own view of it; only the bridge's world
    // can send this message. The strings are read in place: the message reaches the core as a
    // view of the engine's copy.
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kBridgeCallFormat))) {
        answer.answer(Error{"invalid bridge request: not a bridge message"});
        return TRUE;
    }
    const char* frame = nullptr;
    gboolean main = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, "(&sb&s)", &frame, &main, &text);
    host.sink_.on_invoke(BridgeCall{frame, main != FALSE, text}, std::move(answer));
    return TRUE;
}

}  // namespace dravlen::fw::gtk
