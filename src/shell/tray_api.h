#pragma once
// The program's one tray icon. Where the shell shows the menu itself the
// hovered item is read from that menu; where a tray host draws it, from the
// host's menu events. Tests use a recording fake.

#include "util/status.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dz {

struct TrayMenuItem {
    std::string id;     // empty for a separator
    std::string text;
    bool separator = false;
};

struct TrayIconSpec {
    std::string id;                 // "devoduzor"
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
    std::vector<uint8_t> rgba16;    // 16×16 RGBA picture, 1,024 bytes
    std::function<void(const std::string& item_id)> on_menu_event;  // main thread
};

class TrayApi {
public:
    virtual ~TrayApi() = default;
    // Creates the icon; fails when the tray cannot be built.
    virtual Status create(TrayIconSpec spec) = 0;
    virtual bool exists(const std::string& id) const = 0;
    virtual Status set_menu(const std::string& id, std::vector<TrayMenuItem> menu) = 0;
    virtual Status set_tooltip(const std::string& id, const std::string& tooltip) = 0;
    // Whether the icon's menu is open, and which entry (by position, the
    // separator counted) the pointer is over; -1 when none. A host that
    // draws the menu and sends no such events leaves them false and -1.
    virtual bool menu_open() const = 0;
    virtual int hovered_index() const = 0;
    virtual int menu_length() const = 0;
    // Called after each change of the three readings above, on the thread
    // that made it; one observer, replaced by the next call.
    virtual void set_menu_observer(std::function<void()> observer) { (void)observer; }
};

}  // namespace dz
