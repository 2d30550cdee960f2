#pragma once
// One X connection per watcher thread. Xlib is made thread-safe before GTK
// starts; errors on these connections (a window that went away while it was
// read, most often) become values the caller checks, never a fatal exit,
// and a lost display is noticed and reopened later.

#include "platform/linux/x11_setup.h"

#include <X11/Xlib.h>

#include <atomic>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dz::x11 {

// The error code of the last failed request made by this thread on one of
// the watcher connections since the last call; 0 when none.
int take_error();

class Connection {
public:
    explicit Connection(std::string who) : who_(std::move(who)) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The open display; null while it cannot be opened. A lost connection is
    // left behind and a new one opened on the next call. Logs the first
    // failure of each outage.
    Display* get();
    // Whether the current display was opened by the last get() (the caller
    // sets up its event masks again).
    bool fresh() const { return fresh_; }
    // The display get() last opened, without reopening; null when lost.
    Display* display() const { return lost_.load() ? nullptr : dpy_; }
    Window root() const { return root_; }

    Atom atom(const char* name);

    // Reads of common property shapes; none on any error or a missing
    // property.
    std::optional<std::vector<unsigned long>> cardinals(Window w, Atom prop, Atom type, long max_items = 1024);
    std::optional<Window> window_prop(Window w, Atom prop);
    std::optional<std::string> text_prop(Window w, Atom prop);

private:
    static void on_io_exit(Display* dpy, void* self);

    std::string who_;
    Display* dpy_ = nullptr;
    Window root_ = 0;
    std::atomic<bool> lost_{false};
    bool fresh_ = false;
    bool reported_ = false;
    std::unordered_map<std::string, Atom> atoms_;
};

}  // namespace dz::x11
