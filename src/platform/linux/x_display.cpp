#include "platform/linux/x_display.h"

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace dz {

namespace {

// Our displays by Xlib pointer. The handlers run on the thread that made the
// failing request, with no lock of ours held.
std::mutex g_mutex;
std::map<Display*, XDisplay*>* g_ours = new std::map<Display*, XDisplay*>;
XErrorHandler g_prev_error = nullptr;
XIOErrorHandler g_prev_io = nullptr;

XDisplay* ours(Display* d) {
    std::lock_guard<std::mutex> lk(g_mutex);
    auto it = g_ours->find(d);
    return it == g_ours->end() ? nullptr : it->second;
}

int on_error(Display* d, XErrorEvent* e) {
    if (XDisplay* x = ours(d)) {
        x->note_error(e->error_code);
        return 0;
    }
    return g_prev_error ? g_prev_error(d, e) : 0;
}

int on_io_error(Display* d) {
    if (XDisplay* x = ours(d)) {
        x->note_lost();
        return 0;
    }
    return g_prev_io ? g_prev_io(d) : 0;
}

// Returning keeps the process alive; the display stays unusable.
void on_io_exit(Display*, void*) {}

void install_handlers() {
    static std::once_flag once;
    // Installed after the toolkit's own handlers, which stay in charge of
    // every display that is not one of ours.
    std::call_once(once, [] {
        g_prev_error = XSetErrorHandler(on_error);
        g_prev_io = XSetIOErrorHandler(on_io_error);
    });
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::open() {
    install_handlers();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::unique_ptr<XDisplay> x(new XDisplay(d));
    XSetIOErrorExitHandler(d, on_io_exit, nullptr);
    std::lock_guard<std::mutex> lk(g_mutex);
    (*g_ours)[d] = x.get();
    return x;
}

XDisplay::~XDisplay() {
    // Closing a lost connection would only report the loss again.
    if (!lost_) XCloseDisplay(dpy_);
    std::lock_guard<std::mutex> lk(g_mutex);
    g_ours->erase(dpy_);
}

void XDisplay::note_error(int code) {
    if (trapping_) {
        int none = Success;
        trapped_.compare_exchange_strong(none, code);
    }
}

int XDisplay::trap(const std::function<void()>& fn) {
    trapped_ = Success;
    trapping_ = true;
    fn();
    XSync(dpy_, False);
    trapping_ = false;
    return trapped_.exchange(Success);
}

void XDisplay::wait(int wake_fd, int timeout_ms) {
    if (lost_ || XPending(dpy_) > 0) return;
    pollfd p[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd, POLLIN, 0}};
    int r;
    do {
        r = poll(p, wake_fd >= 0 ? 2 : 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
}

}  // namespace dz
