#include "framework/backends/gtk/platform/bridge_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "framework/backends/gtk/bridge/isolated_bridge_js.hpp"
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

// One call's way back to its frame; the core's BridgeReply owns it and calls it at most once.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {
        require_loop_thread("created");
    }
    ~PendingReply() {
        require_loop_thread("released");
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void operator()(const BridgeAnswer& answer) const {
        require_loop_thread("answered");
        if (!answer) {
            webkit_script_message_reply_return_error_message(reply_, answer.error().c_str());
            return;
        }
        JSCValue* value = jsc_value_new_string(context_, answer->c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

struct Deliver {
    std::unique_ptr<PendingReply> pending;
    void operator()(BridgeAnswer answer) const { (*pending)(answer); }
};

struct GFree {
    void operator()(char* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// A string member of the isolated half's message object, or null. The engine's copy is the only
// one: the message reaches the core as a view of it.
GText string_member(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    GText out;
    if (member != nullptr && jsc_value_is_string(member)) out.reset(jsc_value_to_string(member));
    if (member != nullptr) g_object_unref(member);
    return out;
}

bool true_member(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    bool out = member != nullptr && jsc_value_is_boolean(member) && jsc_value_to_boolean(member);
    if (member != nullptr) g_object_unref(member);
    return out;
}

}  // namespace

BridgeHost::BridgeHost(WindowSink& sink) : sink_(sink), manager_(webkit_user_content_manager_new()) {
    if (g_loop_thread == std::thread::id()) g_loop_thread = std::this_thread::get_id();
    add_script(manager_, page::page_bridge_script(), nullptr);
    add_script(manager_, page::bridge_relay_script(scripts::kIsolatedBridgeScript), kBridgeWorld);
    add_script(manager_, page::link_opener_script(), kBridgeWorld);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager_, kBridgeHandler, kBridgeWorld);
    std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandler;
    g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&BridgeHost::on_message), this);
}

BridgeHost::~BridgeHost() {
    g_signal_handlers_disconnect_by_data(manager_, this);
    webkit_user_content_manager_unregister_script_message_handler_in_world(manager_, kBridgeHandler, kBridgeWorld);
    g_object_unref(manager_);
}

gboolean BridgeHost::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
    auto& host = *static_cast<BridgeHost*>(self);
    BridgeReply answer(Deliver{std::make_unique<PendingReply>(reply, jsc_value_get_context(value))});
    // The isolated half posts {frame, main, message}; only it can reach this handler, so the frame
    // it names is the engine's own view of the calling frame.
    GText frame = jsc_value_is_object(value) ? string_member(value, "frame") : GText();
    GText message = frame ? string_member(value, "message") : GText();
    if (!message) {
        answer.answer(Error{"invalid bridge request: not a bridge message"});
        return TRUE;
    }
    host.sink_.on_invoke(BridgeCall{frame.get(), true_member(value, "main"), message.get()}, std::move(answer));
    return TRUE;
}

}  // namespace dravlen::fw::gtk
