#pragma once
// An X connection owned by one watcher thread. Errors on it never end the
// process: protocol errors are trapped per request, and a lost connection
// marks the object lost (the thread drops it and opens a new one later)
// instead of taking the program down, as Xlib and GDK would by default.

#include "util/status.h"  // before Xlib, which makes Status a macro

#include <X11/Xlib.h>

#include <atomic>
#include <functional>
#include <memory>

namespace dz {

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

}  // namespace dz
