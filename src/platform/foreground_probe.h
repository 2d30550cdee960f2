#pragma once
// The foreground window as the foreground watcher needs it, read once per
// tick by the platform layer.

#include <chrono>
#include <optional>
#include <string>

namespace dz {

struct ActiveWindowInfo {
    bool exists = false;          // there is a foreground window
    bool own_process = false;     // it belongs to this program
    bool visible = false;         // mapped and not hidden
    bool minimized = false;
    std::string class_name;       // its window class
    bool shell_type = false;      // a desktop or dock window
    bool main_known = false;      // main exists and its handle was read
    bool same_monitor = false;    // nearest monitor equals main's
    bool maximized = false;       // maximised both ways
    bool covers_monitor = false;  // its rectangle covers its whole monitor
    std::optional<std::string> process_stem;  // lower-case executable stem
};

class ForegroundProbe {
public:
    virtual ~ForegroundProbe() = default;
    virtual ActiveWindowInfo read() = 0;
    // Sleeps until what read() saw may have changed, or `max` has passed.
    // False, at once, from a probe that cannot tell: its caller polls.
    virtual bool wait_for_change(std::chrono::milliseconds) { return false; }
};

}  // namespace dz
