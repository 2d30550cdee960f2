/*
 * Records tray calls for native tests. create stores one icon spec, and set_menu and set_tooltip
 * update that icon and append each value to menus_set or tooltips_set. Each call first checks
 * fail_ops under its own name, then checks that the id matches the stored icon. The menu always
 * reports closed with no hovered item.
 */
#pragma once
// A recording tray for native tests.

#include "shell/tray_api.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dz::test {

class FakeTray : public TrayApi {
public:
    std::optional<TrayIconSpec> icon;
    std::vector<std::vector<TrayMenuItem>> menus_set;
    std::vector<std::string> tooltips_set;
    std::map<std::string, std::string> fail_ops;  // "create", "set_menu", "set_tooltip" → error text

    Status create(TrayIconSpec spec) override {
        if (auto f = fail_ops.find("create"); f != fail_ops.end()) return Status::fail(f->second);
        icon = std::move(spec);
        return Status::ok();
    }
    // Only one icon is held, so exists matches just the id of the last successful create.
    bool exists(const std::string& id) const override { return icon && icon->id == id; }
    Status set_menu(const std::string& id, std::vector<TrayMenuItem> menu) override {
        if (auto f = fail_ops.find("set_menu"); f != fail_ops.end()) return Status::fail(f->second);
        if (!exists(id)) return Status::fail("no tray icon " + id);
        icon->menu = menu;
        menus_set.push_back(std::move(menu));
        return Status::ok();
    }
    Status set_tooltip(const std::string& id, const std::string& tooltip) override {
        if (auto f = fail_ops.find("set_tooltip"); f != fail_ops.end()) return Status::fail(f->second);
        if (!exists(id)) return Status::fail("no tray icon " + id);
        icon->tooltip = tooltip;
        tooltips_set.push_back(tooltip);
        return Status::ok();
    }
    bool menu_open() const override { return false; }
    int hovered_index() const override { return -1; }
    int menu_length() const override { return icon ? static_cast<int>(icon->menu.size()) : 0; }
};

}  // namespace dz::test
