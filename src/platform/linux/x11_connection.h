#pragma once
// The X connections of the watcher threads, each owned by one thread. Xlib is
// made thread-safe before GTK starts. Errors on these connections never end
// the process, as Xlib and GDK would by default: a protocol error (a window
// that went away while it was read, most often) becomes a value the caller
// checks, and a lost connection is marked lost so its owner drops it and
// opens a new one later. GTK's own display keeps GTK's handlers.

#include "util/status.h"  // before Xlib, which makes Status a macro

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dz {

namespace x11 {

// Before any other Xlib or GTK call, on the main thread.
void init_threads();

// Once, on the main thread, after GTK has opened its own display: errors of
// our connections are recorded instead of ending the process, and every
// other display's go to the handlers that were there before. Opening a
// connection installs them too when nobody has yet.
void install_error_handlers();

// `fn` runs once, on the thread that found it, when the toolkit's own display
// is lost, before the toolkit's handler ends the process.
void on_toolkit_display_lost(void (*fn)());

// The error code of the last failed request made by this thread on one of
// our connections since the last call; 0 when none.
int take_error();

}  // namespace x11

// One open connection. Used by the thread that opened it.
class XDisplay {
public:
    // The display DISPLAY names; null when it cannot be opened.
    static std::unique_ptr<XDisplay> open();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    Display* get() const { return dpy_; }
    int fd() const { return ConnectionNumber(dpy_); }
    // The connection broke; nothing more will arrive on it.
    bool lost() const { return lost_.load(); }

    // Runs `fn`, waits for the server to process it, and returns the first
    // X error code it caused (Success for none).
    int trap(const std::function<void()>& fn);

    // Waits until the connection or `wake_fd` (-1: none) is readable, or
    // `timeout_ms` passed (-1: no limit). Events already queued count as
    // readable.
    void wait(int wake_fd, int timeout_ms);

    // Called by the process-wide handlers.
    void note_error(int code);
    void note_lost() { lost_ = true; }

private:
    explicit XDisplay(Display* d) : dpy_(d) {}
    Display* dpy_;
    std::atomic<bool> lost_{false};
    std::atomic<int> trapped_{0};
    std::atomic<bool> trapping_{false};
};

namespace x11 {

// A watcher's connection that reopens itself: a lost display is dropped and
// a new one opened on the next get(), with the first failure of each outage
// logged once under the watcher's name. Also caches atoms and reads the
// common property shapes.
class Connection {
public:
    explicit Connection(std::string who) : who_(std::move(who)) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The open display; null while it cannot be opened.
    Display* get();
    // Whether the current display was opened by the last get() (the caller
    // sets up its event masks again).
    bool fresh() const { return fresh_; }
    // The display get() last opened, without reopening; null when lost.
    Display* display() const { return x_ && !x_->lost() ? x_->get() : nullptr; }
    Window root() const { return root_; }
    // Waits until the open display or `wake_fd` (-1: none) is readable, or
    // `timeout_ms` passed; queued events count as readable. Returns at once
    // without a display.
    void wait(int wake_fd, int timeout_ms);

    Atom atom(const char* name);

    // Reads of common property shapes; none on any error or a missing
    // property.
    std::optional<std::vector<unsigned long>> cardinals(Window w, Atom prop, Atom type, long max_items = 1024);
    std::optional<Window> window_prop(Window w, Atom prop);
    std::optional<std::string> text_prop(Window w, Atom prop);

private:
    // One property read; none on any error, another type, another format or
    // a missing property. The data is freed by the caller with XFree.
    struct Raw {
        unsigned char* data = nullptr;
        unsigned long items = 0;
    };
    std::optional<Raw> read_property(Window w, Atom prop, Atom type, long max_items, int format);

    std::string who_;
    std::unique_ptr<XDisplay> x_;
    Window root_ = 0;
    bool fresh_ = false;
    bool reported_ = false;
    std::unordered_map<std::string, Atom> atoms_;
};

}  // namespace x11

}  // namespace dz
