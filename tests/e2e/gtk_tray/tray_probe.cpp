// A program with nothing but the tray, for testing it from outside: it builds a tray like the
// shell's, prints one JSON line per event its sink receives, and takes commands on stdin
// ("tooltip <text>", "check <id> <0|1>" as the core sets a mark, "quit"). Choosing the item
// "quit" ends it the way the platform does, through an idle callback after the handler returned.
//
// Usage: tray_probe [--checked] [--no-icon]

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "framework/backends/gtk/tray/gtk_tray.hpp"

namespace {

using namespace dravlen::fw;

void print(const nlohmann::json& line) {
    std::printf("%s\n", line.dump().c_str());
    // Output to a pipe is buffered in blocks, so without the flush a waiting test would not see
    // the line until much later.
    std::fflush(stdout);
}

void quit_soon() {
    // The callback runs once, when the main loop is next idle, and removes itself. The loop
    // therefore ends only after the calling handler has returned.
    g_idle_add([](gpointer) -> gboolean {
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

class PrintingSink final : public TraySink {
public:
    void on_menu_item(const std::string& id) override {
        // Printed before the id is looked at, so choosing "quit" is reported too.
        print({{"menu", id}});
        if (id == "quit") quit_soon();
    }
    void on_tray_event(const TrayEvent& e) override {
        // Both tables are indexed by the enum's value, so their order must follow the enumerators,
        // and a new kind or button needs its name here.
        static const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
        static const char* buttons[] = {"left", "right", "middle"};
        print({{"tray",
                {{"kind", kinds[static_cast<int>(e.kind)]},
                 {"button", buttons[static_cast<int>(e.button)]},
                 {"state", e.state == ButtonState::Up ? "up" : "down"}}}});
    }
};

// Four pixels with distinct colours and alphas, so byte order and alpha handling show.
std::vector<uint8_t> test_icon() {
    const guchar rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
    // Two by two pixels with 8 bytes to a row. The pixbuf borrows `rgba` without copying it, so it
    // must be released before this function returns.
    GdkPixbuf* image = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, 2, 2, 8, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr);
    // Copied out before g_free releases the encoder's buffer.
    std::vector<uint8_t> png(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(image);
    return png;
}

MenuItem item(MenuItemKind kind, std::string id, std::string label, bool checked = false) {
    MenuItem m;
    m.kind = kind;
    m.id = std::move(id);
    m.label = std::move(label);
    m.checked = checked;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    bool checked = false;
    bool icon = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--checked") == 0) checked = true;
        if (std::strcmp(argv[i], "--no-icon") == 0) icon = false;
    }
    // The program's own options are read before this call, which may take the arguments GTK knows
    // out of argv.
    gtk_init(&argc, &argv);

    TraySpec attrs;
    attrs.id = "main-tray";
    attrs.tooltip = "DRAVLEN";
    // With --no-icon the PNG bytes stay empty.
    if (icon) attrs.icon_png = test_icon();
    MenuItem status = item(MenuItemKind::Submenu, "", "Status");
    status.children = {item(MenuItemKind::Plain, "status_online", "Online"),
                       item(MenuItemKind::Plain, "status_away", "Away")};
    MenuItem disabled = item(MenuItemKind::Plain, "disabled", "Not now");
    disabled.enabled = false;
    attrs.menu = {item(MenuItemKind::Plain, "show", "Show DRAVLEN"),
                 status,
                 item(MenuItemKind::Check, "autostart", "Launch_at login", checked),
                 disabled,
                 item(MenuItemKind::Separator, "", ""),
                 item(MenuItemKind::Plain, "quit", "Quit")};

    // Declared before the tray and so destroyed after it, which keeps the sink valid for events
    // while the tray exists.
    PrintingSink sink;
    auto tray = dravlen::fw::gtk::create_tray(attrs, sink);
    if (!tray) {
        print({{"error", tray.error()}});
        return 2;
    }
    // Tells the test that the tray was created and commands can be sent.
    print({{"ready", true}});

    // The main loop watches stdin, so commands run on the same thread as GTK, between its other
    // events. The last argument is the address of the tray pointer in main, which stays valid
    // while the loop runs.
    g_unix_fd_add(STDIN_FILENO, G_IO_IN, [](gint fd, GIOCondition, gpointer data) -> gboolean {
        // Kept between calls, since one read may end in the middle of a line or bring several:
        // "toolt" waits here until "ip Hi\n" completes it.
        static std::string pending;
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        // End of input or a read error ends the program, so it does not linger after the test that
        // started it is gone.
        if (n <= 0) {
            quit_soon();
            return G_SOURCE_REMOVE;
        }
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.rfind("tooltip ", 0) == 0) {
                auto* t = static_cast<std::unique_ptr<PlatformTray>*>(data);
                (void)(*t)->set_tooltip(line.substr(8));
                print({{"tooltip_set", line.substr(8)}});
            } else if (line.rfind("check ", 0) == 0 && line.size() > 8 && line[line.size() - 2] == ' ') {
                auto* t = static_cast<std::unique_ptr<PlatformTray>*>(data);
                // Drops "check " in front (6) and the blank and digit at the end (2): "check
                // autostart 1" has 17 characters, and the 9 from position 6 are "autostart".
                const std::string id = line.substr(6, line.size() - 8);
                const bool on = line.back() == '1';
                // `ok` shows whether the tray accepted the change, so a test can also try an id
                // that is not in the menu.
                print({{"checked_set", id}, {"value", on}, {"ok", (*t)->set_checked(id, on).ok()}});
            } else if (line == "quit") {
                quit_soon();
            }
        }
        return G_SOURCE_CONTINUE;
    }, &*tray);

    gtk_main();
    // The tray is released before the exit line is printed, so a test that reads the line knows
    // the tray object is already gone.
    tray->reset();
    print({{"exit", 0}});
    return 0;
}
