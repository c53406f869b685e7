#include "framework/core/app/app.hpp"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "framework/core/base/app_id.hpp"
#include "framework/core/bridge/arguments.hpp"

namespace dravlen::fw {
App::App(Platform& platform, AppContext context)
    : platform_(platform),
      context_(std::move(context)),
      capabilities_(context_.asset_scheme, context_.asset_host) {
    // Listening is the bridge's own business: the page keeps its handlers, the core only decides
    // whether this page may listen at all and hands out an id.
    router_.add_sync("event:listen", [this](CommandContext& ctx) -> Result<Json> {
        auto it = ctx.call.args.find("event");
        if (it == ctx.call.args.end() || !it->is_string() || !valid_event_name(it->get<std::string>())) {
            return Error{"invalid argument event for command event:listen: expected an event name"};
        }
        return Json(page_events_.next_listener_id());
    });
    router_.add_sync("event:unlisten", [](CommandContext&) -> Result<Json> { return Json(nullptr); });
    // The engine ties each answer to the frame that waited, so events reach every frame granted
    // the listen permission, whatever its origin, and no other.
    router_.add_async("event:poll", [this](CommandContext& ctx, Responder responder) {
        page_events_.poll(ctx.call.window_label, ctx.call.args, std::move(responder));
    });
}

App::~App() {
    // Waiting frames hear that the program is going away while the app is still whole.
    page_events_.drop_waits();
}

int App::run() {
    if (early_exit_) return *early_exit_;
    // Signed-in pages stay signed in across runs, updates and login starts, as in a browser.
    if (auto kept = platform_.use_persistent_web_data(context_.package.identifier); !kept) {
        std::fprintf(stderr, "web data is kept for this run only: %s\n", kept.error().c_str());
    }
    if (!context_.asset_scheme.empty()) {
        if (auto served = platform_.use_asset_origin(context_.asset_scheme, context_.asset_host); !served) {
            std::fprintf(stderr, "local pages cannot be served: %s\n", served.error().c_str());
        }
    }
    // The end of the session is a Quit like any other: the same exit code and the same saving. The
    // saving happens before the handler returns: some systems end the process as soon as it has
    // answered that the session may end, before the loop would have stopped.
    platform_.set_end_request_handler([this] {
        finish_facilities();
        exit(0);
    });
    int code = platform_.run([this] {
        Result<void> ready = setup_ ? setup_(*this) : success();
        if (!ready) {
            std::fprintf(stderr, "%s\n", ready.error().c_str());
            exit_code_ = 1;
            platform_.quit(1);
        }
    });
    platform_.set_end_request_handler({});
    if (exit_code_ != 0) code = exit_code_;
    finish_facilities();
    return code;
}

void App::finish_facilities() {
    if (facilities_finished_) return;
    facilities_finished_ = true;
    // The reverse of the set-up order: the single-instance guard, set up first, lets go last, once
    // everything else has been saved, so a copy started meanwhile reads what this one left.
    for (auto it = facilities_.rbegin(); it != facilities_.rend(); ++it) (*it)->on_exit(*this);
    // The process ends without taking its windows down: nobody would hear of a download after this.
    for (auto& w : windows_) w->give_up_downloads();
}

void App::exit(int code) {
    if (on_main_thread()) {
        platform_.quit(code);
    } else {
        platform_.post_to_main([this, code] { platform_.quit(code); });
    }
}

void App::emit(std::string_view event, const Json& payload) {
    if (on_main_thread()) {
        emit_on_main(std::string(event), payload);
    } else {
        platform_.post_to_main([this, name = std::string(event), payload] { emit_on_main(name, payload); });
    }
}

void App::emit_on_main(std::string name, Json payload) {
    events_.emit(name, payload);
    page_events_.emit(std::move(name), std::move(payload));
}

Result<Window*> App::create_window(WindowOptions options) {
    if (window(options.attrs.label) != nullptr) {
        return Error{"a window labelled \"" + options.attrs.label + "\" already exists"};
    }
    auto w = std::make_unique<Window>(*this, std::move(options));
    if (auto attached = w->attach(platform_); !attached) return attached.failure();
    Window* raw = w.get();
    windows_.push_back(std::move(w));
    for (auto& f : facilities_) f->on_window_created(*this, *raw);
    // Attached hidden; a restore that showed it has already done so, with the focus.
    if (raw->attrs().visible && !raw->platform().is_visible()) (void)raw->platform().show();
    raw->fit_memory_to_visibility();
    return raw;
}

Window* App::window(std::string_view label) {
    for (auto& w : windows_) {
        if (w->label() == label) return w.get();
    }
    return nullptr;
}

Result<Tray*> App::create_tray(TrayOptions options) {
    if (tray(options.attrs.id) != nullptr) return Error{"a tray icon \"" + options.attrs.id + "\" already exists"};
    auto t = std::make_unique<Tray>(*this, std::move(options));
    if (auto attached = t->attach(platform_); !attached) return Error{attached.error()};
    trays_.push_back(std::move(t));
    return trays_.back().get();
}

Tray* App::tray(std::string_view id) {
    for (auto& t : trays_) {
        if (t->id() == id) return t.get();
    }
    return nullptr;
}

std::string App::asset_url(std::string_view path) const {
    std::string out = asset_origin().text();
    if (path.empty() || path.front() != '/') out += '/';
    out += path;
    return out;
}

Result<AssetResponse> App::serve_asset(std::string_view path) const {
    if (!context_.assets) return Error{"no assets are configured"};
    return context_.assets(path);
}

namespace {

// The header value for the http(s) origins among `addresses`, each once; none when there is none.
std::optional<std::string> preconnect_link(const std::vector<std::string>& addresses) {
    std::vector<std::string> origins;
    for (const auto& address : addresses) {
        auto parsed = url::parse(address);
        if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http")) continue;
        std::string origin = parsed->origin();
        // A serialised http(s) origin cannot hold a character that would close the reference or
        // start another link; the text goes into a header verbatim, so that is checked, not assumed.
        if (origin.find_first_of("<>\",; \t\r\n") != std::string::npos) continue;
        if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
    }
    if (origins.empty()) return std::nullopt;
    std::string value;
    for (const auto& origin : origins) {
        if (!value.empty()) value += ", ";
        value += "<" + origin + ">; rel=preconnect";
    }
    return value;
}

}  // namespace

Result<AssetResponse> App::serve_asset_url(std::string_view url) {
    auto parsed = url::parse(url);
    if (!parsed || !asset_origin().holds(*parsed)) return Error{"not a local asset address"};
    auto served = serve_asset(parsed->pathname());
    if (served && context_.preconnect && is_html(served->content_type)) {
        if (auto link = preconnect_link(context_.preconnect(*this, *parsed))) served->headers["Link"] = *link;
    }
    return served;
}

namespace {

// A page for the pending cap: its window and its origin. Frames of one origin share the cap, so a
// page cannot widen it by changing its path; opaque frames all count as one.
std::string pending_key(const Invocation& call) {
    auto parsed = url::parse(call.frame_url);
    return call.window_label + '\n' + (parsed ? parsed->origin() : std::string("null"));
}

}  // namespace

bool App::allows_web_permission(std::string_view window_label, const WebPermissionRequest& request) const {
    std::string_view command = web_permission_command(request.kind);
    if (command.empty()) return false;
    return capabilities_.check(command, window_label, request.url, request.frame == NavigationFrame::Main).allowed;
}

void App::on_bridge_call(std::string_view window_label, const BridgeCall& call, BridgeReply reply) {
    auto envelope = read_bridge_envelope(call.message);
    if (!envelope) {
        reply.answer(Error{envelope.error()});
        return;
    }
    Invocation invocation;
    invocation.command = std::move(envelope->command);
    invocation.window_label = std::string(window_label);
    invocation.frame_url = std::string(call.frame_url);
    invocation.main_frame = call.main_frame;
    route(std::move(invocation), envelope->args_text,
          CallReply([reply = std::move(reply)](const Result<Json>& result) mutable {
              reply.answer(bridge_answer(result));
          }));
}

void App::invoke(Invocation call, CallReply reply) { route(std::move(call), std::nullopt, std::move(reply)); }

void App::route(Invocation call, std::optional<std::string_view> args_text, CallReply reply) {
    // Everything up to the parse of the arguments looks only at the small envelope of the call,
    // so a caller without the right costs next to nothing, however much it sends.
    if (!router_.knows(call.command)) {
        reply.answer(Error{unknown_command_error(call.command)});
        return;
    }
    AccessDecision access = capabilities_.check(call.command, call.window_label, call.frame_url, call.main_frame);
    if (!access.allowed) {
        reply.answer(Error{"command " + call.command + " not allowed for this page"});
        return;
    }
    // A listening frame always has one wait open; those have their own bound.
    bool counted = call.command != "event:poll";
    std::string key = pending_key(call);
    if (counted) {
        size_t& waiting = (*pending_)[key];
        if (waiting >= kMaxPendingCalls) {
            reply.answer(Error{"too many calls waiting for an answer from this page (at most " +
                               std::to_string(kMaxPendingCalls) + "); try again when some have finished"});
            return;
        }
        ++waiting;
    }
    // Answers reach the backend on this (the event-loop) thread, whichever thread finished the
    // work, and the reply is released there too. The call's place under the cap is given back as
    // it is answered, which a Reply does once, dropped or not.
    Responder responder(
        [pending = pending_, page = counted ? key : std::string(), counted, reply = std::move(reply)](
            Result<Json> result) mutable {
            if (counted) {
                auto it = pending->find(page);
                if (it != pending->end() && --it->second == 0) pending->erase(it);
            }
            reply.answer(std::move(result));
        },
        [this](Task task) { platform_.post_to_main(std::move(task)); });
    if (args_text) {
        auto args = parse_call_arguments(call.command, *args_text);
        if (!args) {
            responder.reject(args.error());
            return;
        }
        call.args = std::move(*args);
    }
    CommandContext ctx{*this, call, access.scope};
    router_.dispatch(ctx, responder);
}

void App::dispatch_window_event(Window& window, const WindowEvent& event, bool* close_prevented) {
    WindowEventContext ctx{window, event};
    // Facilities see the window as the event found it, before the program's listener acts on it:
    // a close handler that hides the window would otherwise leave them a hidden window to read.
    for (auto& f : facilities_) f->on_window_event(*this, window, event);
    if (window_listener_) window_listener_(*this, ctx);
    if (close_prevented) *close_prevented = ctx.close_prevented;
}

AppBuilder& AppBuilder::facility(std::unique_ptr<Facility> f) {
    facilities_.push_back(std::move(f));
    return *this;
}

AppBuilder& AppBuilder::command(std::string name, SyncCommand fn) {
    commands_.push_back({std::move(name), std::move(fn), {}});
    return *this;
}

AppBuilder& AppBuilder::async_command(std::string name, AsyncCommand fn) {
    commands_.push_back({std::move(name), {}, std::move(fn)});
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventListener listener) {
    window_listener_ = std::move(listener);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(Platform& platform, AppContext context) {
    // The names the system knows the program by are checked here and nowhere else: every backend
    // call that takes them relies on this.
    if (auto id = check_app_id(context.package.identifier); !id) return Error{id.error()};
    for (const auto& f : facilities_) {
        if (auto checked = f->check_configuration(); !checked) return Error{std::string(f->name()) + ": " + checked.error()};
    }
    std::vector<std::string> capability_texts = context.capabilities;
    auto app = std::make_unique<App>(platform, std::move(context));
    for (auto& c : commands_) {
        app->capabilities_.declare_command(c.name);
        if (c.sync) {
            app->router_.add_sync(c.name, std::move(c.sync));
        } else {
            app->router_.add_async(c.name, std::move(c.async));
        }
    }
    app->facilities_ = std::move(facilities_);
    for (auto& f : app->facilities_) f->register_commands(app->router_);
    for (const auto& text : capability_texts) {
        if (auto added = app->capabilities_.add_json(text); !added) return Error{added.error()};
    }
    app->window_listener_ = std::move(window_listener_);
    app->setup_ = std::move(setup_);
    for (auto& f : app->facilities_) {
        if (auto ready = f->initialize(*app); !ready) return Error{ready.error()};
        // A later copy stops here: nothing after the guard may touch windows, files or the tray.
        if (app->ends_before_start()) break;
    }
    return app;
}

}  // namespace dravlen::fw
