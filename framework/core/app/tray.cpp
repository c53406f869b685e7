#include "framework/core/app/tray.hpp"

#include "framework/core/app/app.hpp"

namespace dravlen::fw {
namespace {

// The pickable item (plain or check) of that id, const or not as the menu searched.
template <typename Items>
auto find_item(Items& items, const std::string& id) -> decltype(&items.front()) {
    for (auto& item : items) {
        const bool pickable = item.kind == MenuItemKind::Plain || item.kind == MenuItemKind::Check;
        if (pickable && item.id == id) return &item;
        if (auto* found = find_item(item.children, id)) return found;
    }
    return nullptr;
}

template <typename Items>
auto find_check(Items& items, const std::string& id) -> decltype(&items.front()) {
    auto* item = find_item(items, id);
    return item != nullptr && item->kind == MenuItemKind::Check ? item : nullptr;
}

void collect_checks(const std::vector<MenuItem>& items, std::vector<std::pair<std::string, bool>>& out) {
    for (const auto& item : items) {
        if (item.kind == MenuItemKind::Check) {
            bool known = false;
            for (const auto& [id, _] : out) known = known || id == item.id;
            if (!known) out.emplace_back(item.id, item.checked);  // an id's first item is the one it names
        }
        collect_checks(item.children, out);
    }
}

}  // namespace

Result<void> Tray::attach(Platform& platform) {
    auto created = platform.create_tray(options_.attrs, *this);
    if (!created) return Error{created.error()};
    platform_ = std::move(*created);
    collect_checks(options_.attrs.menu, shown_);
    return success();
}

std::optional<bool> Tray::checked(const std::string& item_id) const {
    const MenuItem* item = find_check(options_.attrs.menu, item_id);
    if (item == nullptr) return std::nullopt;
    return item->checked;
}

Result<void> Tray::set_checked(const std::string& item_id, bool checked) {
    MenuItem* item = find_check(options_.attrs.menu, item_id);
    if (item == nullptr) return Error{"the tray menu has no check item \"" + item_id + "\""};
    item->checked = checked;
    if (handling_ > 0) return success();
    return show(item_id);
}

Result<void> Tray::show(const std::string& item_id) {
    MenuItem* item = find_check(options_.attrs.menu, item_id);
    for (auto& [id, shown] : shown_) {
        if (id != item_id || item == nullptr) continue;
        if (shown == item->checked) return success();
        if (auto done = platform_->set_checked(id, item->checked); !done) {
            item->checked = shown;
            return done;
        }
        shown = item->checked;
        return success();
    }
    return Error{"the tray menu has no check item \"" + item_id + "\""};
}

void Tray::on_menu_item(const std::string& id) {
    MenuItem* item = find_item(options_.attrs.menu, id);
    if (item != nullptr && !item->enabled) return;  // a greyed item cannot be picked, whoever says so
    // The click itself means "the other state": the mark follows before the handler runs, so the
    // handler sees what the user asked for and only has to act on it, or refuse.
    if (item != nullptr && item->kind == MenuItemKind::Check) item->checked = !item->checked;
    ++handling_;
    if (options_.on_menu_item) options_.on_menu_item(app_, id);
    if (--handling_ > 0) return;
    for (size_t i = 0; i < shown_.size(); ++i) (void)show(std::string(shown_[i].first));
}

void Tray::on_tray_event(const TrayEvent& event) {
    if (options_.on_tray_event) options_.on_tray_event(app_, event);
}

void Tray::on_shown_changed(bool shown) {
    if (options_.on_shown_changed) options_.on_shown_changed(app_, shown);
}

}  // namespace dravlen::fw
