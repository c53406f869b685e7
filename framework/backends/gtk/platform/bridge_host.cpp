#include "framework/backends/gtk/platform/bridge_host.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "framework/backends/gtk/bridge/isolated_bridge_js.hpp"
#include "framework/backends/gtk/bridge/link_opener_js.hpp"
#include "framework/backends/gtk/bridge/page_bridge_js.hpp"
#include "framework/backends/gtk/platform/bridge_message.hpp"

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

// One call's way back to its frame. Answers exactly once: if the application drops the reply
// without answering, the page still hears that the call failed instead of waiting forever.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {
        require_loop_thread("created");
    }
    ~PendingReply() {
        require_loop_thread("released");
        if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the call was dropped");
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const Result<Json>& result) {
        require_loop_thread("answered");
        if (answered_) return;
        answered_ = true;
        if (!result) {
            webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
            return;
        }
        // Invalid UTF-8 in a string must not throw on the event loop; it is replaced instead.
        std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    bool answered_ = false;
};

}  // namespace

BridgeHost::BridgeHost(WebEngine& engine, std::string window_label)
    : engine_(engine), label_(std::move(window_label)), manager_(webkit_user_content_manager_new()) {
    if (g_loop_thread == std::thread::id()) g_loop_thread = std::this_thread::get_id();
    add_script(manager_, scripts::kPageBridgeScript, nullptr);
    add_script(manager_, scripts::kIsolatedBridgeScript, kBridgeWorld);
    add_script(manager_, scripts::kLinkOpenerScript, kBridgeWorld);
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
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        pending->answer(Error{"invalid bridge request: not JSON text"});
        return TRUE;
    }
    char* raw = jsc_value_to_string(value);
    auto message = parse_bridge_message(std::string_view(raw, std::strlen(raw)));
    g_free(raw);
    if (!message) {
        pending->answer(Error{message.error()});
        return TRUE;
    }
    Invocation call;
    call.command = std::move(message->command);
    call.window_label = host.label_;
    call.frame_url = std::move(message->frame_url);
    call.main_frame = message->main_frame;
    call.args_text = std::move(message->args_text);
    host.engine_.invoke(std::move(call), [pending = std::move(pending)](Result<Json> result) { pending->answer(result); });
    return TRUE;
}

}  // namespace dravlen::fw::gtk
