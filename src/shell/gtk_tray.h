#pragma once
// The tray icon through libayatana-appindicator: our GtkMenu is exported over
// dbusmenu to a StatusNotifierItem host when one runs, and shown by us from
// an XEmbed icon otherwise. The hovered entry comes from the host's dbusmenu
// events in the first case and from our own GtkMenu in the second.

#include "shell/tray_api.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dz {

class GtkTray : public TrayApi {
public:
    // `log` receives the one-line notes of the tray (why no icon shows);
    // standard error when empty.
    explicit GtkTray(std::function<void(const std::string&)> log = {});
    ~GtkTray() override;

    Status create(TrayIconSpec spec) override;
    bool exists(const std::string& id) const override;
    Status set_menu(const std::string& id, std::vector<TrayMenuItem> menu) override;
    Status set_tooltip(const std::string& id, const std::string& tooltip) override;
    bool menu_open() const override { return open_.load(); }
    int hovered_index() const override { return hovered_.load(); }
    int menu_length() const override { return length_.load(); }
    void set_menu_observer(std::function<void()> observer) override;

    // What the menu holds now (for tests driving the real program).
    std::vector<TrayMenuItem> items() const;
    std::string tooltip() const;
    // The labels of the menu as built on the main loop, "" for a separator.
    // Main thread only.
    std::vector<std::string> shown_menu() const;
    // Runs an item's action as a click would.
    bool activate(const std::string& item_id);
    // Where the icon shows: "sni" (registered with a StatusNotifierItem
    // host), "status-icon" (embedded in an XEmbed tray), "" (nowhere yet).
    std::string backend() const;

    struct Impl;

private:
    friend struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> open_{false};
    std::atomic<int> hovered_{-1};
    std::atomic<int> length_{0};
    mutable std::mutex observer_mutex_;
    std::function<void()> observer_;
    void menu_changed() const;
};

}  // namespace dz
