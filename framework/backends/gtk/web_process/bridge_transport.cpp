// Runs inside the web process: the bridge's way to the window. It decides nothing. It gives the
// bridge's script world, in every frame, one function for calls and one for input reports, and
// sends what they are given to the window with the caller named by this process, never by the
// script: whether it is the top frame comes from the engine's frame, its address from its
// document, and a frame with an opaque origin (a sandboxed one) is named "null", so it speaks for
// nobody. Page code runs in another world and cannot see either function.
//
// Every call's promise settles: with the window's answer, or with an error text when the window
// could not answer (the view went away, the message was lost).

#include "framework/backends/gtk/web_process/bridge_transport.hpp"

#include <memory>
#include <optional>
#include <string>

#include "framework/backends/gtk/web_process/bridge_messages.hpp"

namespace dravlen::fw::gtk {
namespace {

// The engine's objects a frame's functions were made for. Weak: a function may outlive its frame
// (the engine collects it later), and then it only refuses.
class FrameLink {
public:
    FrameLink(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) : world_(world) {
        g_weak_ref_init(&page_, page);
        g_weak_ref_init(&frame_, frame);
    }
    ~FrameLink() {
        g_weak_ref_clear(&page_);
        g_weak_ref_clear(&frame_);
    }
    FrameLink(const FrameLink&) = delete;
    FrameLink& operator=(const FrameLink&) = delete;

    WebKitScriptWorld* world() const { return world_; }
    // New references, or null once the page or the frame is gone.
    WebKitWebPage* page() { return static_cast<WebKitWebPage*>(g_weak_ref_get(&page_)); }
    WebKitFrame* frame() { return static_cast<WebKitFrame*>(g_weak_ref_get(&frame_)); }

private:
    WebKitScriptWorld* world_;
    GWeakRef page_;
    GWeakRef frame_;
};

template <class T>
struct Unref {
    void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref<T>>;

// GVariant strings must be UTF-8; a string that is not (a lone surrogate a script made) is
// mended, never sent as it is.
std::string valid_utf8(const char* text) {
    if (text == nullptr) return {};
    if (g_utf8_validate(text, -1, nullptr)) return text;
    char* mended = g_utf8_make_valid(text, -1);
    std::string out(mended);
    g_free(mended);
    return out;
}

// A JavaScript string's text, made valid UTF-8.
std::string js_string(JSCValue* value) {
    char* raw = jsc_value_to_string(value);
    std::string out = valid_utf8(raw);
    g_free(raw);
    return out;
}

// A string property of `object`, or nothing.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object)) return std::nullopt;
    Ref<JSCValue> value(jsc_value_object_get_property(object, name));
    if (!jsc_value_is_string(value.get())) return std::nullopt;
    return js_string(value.get());
}

// The calling frame's address: its document's own, read from the frame's global object in the
// bridge world, where no page script runs. Not the engine frame's address, which turns to the
// address the frame is loading as soon as its navigation starts: a foreign frame on its way to
// the workbench would call as the workbench while its own page still runs. A frame with an opaque
// origin is "null".
std::string caller_address(JSCContext* context) {
    Ref<JSCValue> global(jsc_context_get_global_object(context));
    auto origin = string_property(global.get(), "origin");
    if (!origin || *origin == "null") return "null";
    Ref<JSCValue> location(jsc_value_object_get_property(global.get(), "location"));
    auto href = string_property(location.get(), "href");
    return href && !href->empty() ? *href : std::string("null");
}

// One call's promise, settled once.
class PendingCall {
public:
    static void executor(JSCValue* resolve, JSCValue* reject, gpointer self) {
        auto& call = *static_cast<PendingCall*>(self);
        call.resolve_.reset(JSC_VALUE(g_object_ref(resolve)));
        call.reject_.reset(JSC_VALUE(g_object_ref(reject)));
    }

    void settle(bool ok, const char* text) {
        Ref<JSCValue> fn(ok ? resolve_.release() : reject_.release());
        resolve_.reset();
        reject_.reset();
        if (!fn) return;
        Ref<JSCValue> value(jsc_value_new_string(jsc_value_get_context(fn.get()), text));
        Ref<JSCValue> ignored(jsc_value_function_call(fn.get(), JSC_TYPE_VALUE, value.get(), G_TYPE_NONE));
    }

private:
    Ref<JSCValue> resolve_;
    Ref<JSCValue> reject_;
};

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    GError* error = nullptr;
    Ref<WebKitUserMessage> reply(webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &error));
    if (!reply) {
        g_clear_error(&error);
        call->settle(false, "the call was dropped");
        return;
    }
    GVariant* parameters = webkit_user_message_get_parameters(reply.get());
    if (g_strcmp0(webkit_user_message_get_name(reply.get()), kMessageBridgeReply) != 0 || parameters == nullptr ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kBridgeReplyFormat))) {
        call->settle(false, "the shell's answer could not be read");
        return;
    }
    gboolean ok = FALSE;
    const char* text = nullptr;
    g_variant_get(parameters, "(b&s)", &ok, &text);
    call->settle(ok != FALSE, text);
}

JSCValue* rejected(JSCContext* context, const char* text) {
    auto call = std::make_unique<PendingCall>();
    JSCValue* promise = jsc_value_new_promise(context, &PendingCall::executor, call.get());
    call->settle(false, text);
    return promise;
}

// dravlenBridgeCall(message): the bridge's isolated half calls it with the call's message text.
JSCValue* bridge_call(GPtrArray* args, gpointer data) {
    auto& link = *static_cast<FrameLink*>(data);
    Ref<WebKitFrame> frame(link.frame());
    Ref<WebKitWebPage> page(link.page());
    if (!frame || !page) return rejected(jsc_context_get_current(), "the frame is gone");
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame.get(), link.world()));
    if (args->len != 1 || !jsc_value_is_string(static_cast<JSCValue*>(args->pdata[0]))) {
        return rejected(context.get(), "invalid bridge request: not a bridge message");
    }
    std::string message = js_string(static_cast<JSCValue*>(args->pdata[0]));
    std::string address = caller_address(context.get());
    bool main = webkit_frame_is_main_frame(frame.get()) != FALSE;

    auto call = std::make_unique<PendingCall>();
    JSCValue* promise = jsc_value_new_promise(context.get(), &PendingCall::executor, call.get());
    WebKitUserMessage* out = webkit_user_message_new(
        kMessageBridgeCall, g_variant_new(kBridgeCallFormat, address.c_str(), main ? TRUE : FALSE, message.c_str()));
    webkit_web_page_send_message_to_view(page.get(), out, nullptr, &on_reply, call.release());
    return promise;
}

// dravlenPageInput(kind, top, url): what the user did in this frame. Only the top frame can say
// the top page; it may also say the gesture went into a frame.
void page_input(GPtrArray* args, gpointer data) {
    auto& link = *static_cast<FrameLink*>(data);
    Ref<WebKitFrame> frame(link.frame());
    Ref<WebKitWebPage> page(link.page());
    if (!frame || !page || args->len < 2) return;
    auto* kind = static_cast<JSCValue*>(args->pdata[0]);
    auto* top = static_cast<JSCValue*>(args->pdata[1]);
    if (!jsc_value_is_string(kind) || !jsc_value_is_boolean(top)) return;
    std::string url;
    if (args->len > 2 && jsc_value_is_string(static_cast<JSCValue*>(args->pdata[2]))) {
        url = js_string(static_cast<JSCValue*>(args->pdata[2]));
    }
    std::string kind_text = js_string(kind);
    bool in_top = jsc_value_to_boolean(top) && webkit_frame_is_main_frame(frame.get());
    WebKitUserMessage* out = webkit_user_message_new(
        kMessagePageInput, g_variant_new(kPageInputFormat, kind_text.c_str(), in_top ? TRUE : FALSE, url.c_str()));
    webkit_web_page_send_message_to_view(page.get(), out, nullptr, nullptr, nullptr);
}

void free_link(gpointer link) { delete static_cast<FrameLink*>(link); }

// Neither writable nor configurable: nothing in the world can swap them for its own.
void define_function(JSCValue* global, const char* name, JSCValue* function) {
    jsc_value_object_define_property_data(global, name, static_cast<JSCValuePropertyFlags>(0), function);
    g_object_unref(function);
}

// The world's global object is new for every document of every frame, and is made before the
// first of the bridge's scripts runs in it.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    Ref<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    Ref<JSCValue> global(jsc_context_get_global_object(context.get()));
    define_function(global.get(), kBridgeCallFunction,
                    jsc_value_new_function_variadic(context.get(), kBridgeCallFunction, G_CALLBACK(&bridge_call),
                                                    new FrameLink(world, page, frame), &free_link, JSC_TYPE_VALUE));
    define_function(global.get(), kPageInputFunction,
                    jsc_value_new_function_variadic(context.get(), kPageInputFunction, G_CALLBACK(&page_input),
                                                    new FrameLink(world, page, frame), &free_link, G_TYPE_NONE));
}

}  // namespace

void carry_bridge(WebKitWebExtension*) {
    // Made before any page, so the window's user scripts for this name land in this world; the
    // process keeps it until it ends.
    WebKitScriptWorld* world = webkit_script_world_new_with_name(kBridgeWorld);
    g_signal_connect(world, "window-object-cleared", G_CALLBACK(&on_window_object_cleared), nullptr);
}

}  // namespace dravlen::fw::gtk
