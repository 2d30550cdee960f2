#pragma once
// The tray icon: our own GtkMenu, shown from a StatusNotifierItem of our own
// when a watcher is on the session bus, else from a GtkStatusIcon (XEmbed).
// Rendering the menu ourselves keeps the hovered item observable.

#include "shell/tray_api.h"

#include <atomic>
#include <memory>

namespace dz {

class GtkTray : public TrayApi {
public:
    GtkTray();
    ~GtkTray() override;

    Status create(TrayIconSpec spec) override;
    bool exists(const std::string& id) const override;
    Status set_menu(const std::string& id, std::vector<TrayMenuItem> menu) override;
    Status set_tooltip(const std::string& id, const std::string& tooltip) override;
    bool menu_open() const override { return open_.load(); }
    int hovered_index() const override { return hovered_.load(); }
    int menu_length() const override { return length_.load(); }

    // What the menu holds now (for tests driving the real program).
    std::vector<TrayMenuItem> items() const;
    std::string tooltip() const;
    // The labels of the menu as built on the main loop, "" for a separator.
    // Main thread only.
    std::vector<std::string> shown_menu() const;
    // Runs an item's action as a click would.
    bool activate(const std::string& item_id);
    // "sni" or "status-icon"; empty before create.
    std::string backend() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> open_{false};
    std::atomic<int> hovered_{-1};
    std::atomic<int> length_{0};
};

}  // namespace dz
