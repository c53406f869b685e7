#include "src/commands/badge.hpp"

#include <dravlen/build_config.hpp>

#include "framework/core/app/app.hpp"
#include "framework/core/bridge/arguments.hpp"
#include "framework/core/icons/png_decode.hpp"
#include "src/commands/selection.hpp"
#include "src/common/icons.hpp"
#include "src/common/labels.hpp"

namespace dravlen::shell {

std::string badge_label(uint32_t count) { return count >= 100 ? "99+" : std::to_string(count); }

std::string badge_unread(uint32_t count, bool zh) {
    return badge_label(count) + (zh ? " \u6761\u672A\u8BFB" : " unread");
}

std::string badge_tooltip(uint32_t count, bool zh) {
    std::string name(build::kProductName);
    if (count == 0) return name;
    return name + " \u00B7 " + badge_unread(count, zh);
}

std::string badge_title(uint32_t count) {
    std::string name(build::kProductName);
    if (count == 0) return name;
    return "(" + badge_label(count) + ") " + name;
}

fw::Result<fw::Json> set_badge(fw::CommandContext& ctx) {
    auto count = fw::arg_u32(ctx.call, "count");
    if (!count) return fw::Error{count.error()};

    const bool zh = is_zh(ctx.app.platform());
    if (fw::Tray* tray = ctx.app.tray(kTrayId)) {
        (void)tray->set_tooltip(badge_tooltip(*count, zh));
    }
    if (fw::Window* main = ctx.app.window(kMainWindow)) {
        (void)main->set_title(badge_title(*count));
        // The workbench may set its count many times a second; the dot is the same image each time.
        static const auto decoded = fw::icons::decode_png_rgba(icons::unread_dot_png());
        std::optional<std::vector<uint8_t>> dot;
        uint32_t width = 0, height = 0;
        if (*count > 0 && decoded) {
            width = decoded->width;
            height = decoded->height;
            dot = decoded->rgba;
        }
        const std::string description = dot ? badge_unread(*count, zh) : std::string();
        (void)main->platform().set_overlay_icon(std::move(dot), width, height, description);
        // Desktops whose launchers show a number get the count itself, cleared with the dot.
        (void)main->platform().set_badge_count(*count > 0 ? std::optional<uint32_t>(*count) : std::nullopt);
    }
    return fw::Json(nullptr);
}

}  // namespace dravlen::shell
