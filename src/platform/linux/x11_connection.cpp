#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace dz {

namespace {

// Our displays by Xlib pointer; every other display (GTK's, those of other
// modules with handlers of their own) goes to the previous handlers. The
// handlers run on the thread that made the failing request, with no lock of
// ours held.
std::mutex g_mutex;
std::map<Display*, XDisplay*>* g_ours = new std::map<Display*, XDisplay*>;
XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io = nullptr;
thread_local int t_last_error = 0;

XDisplay* ours(Display* d) {
    std::lock_guard<std::mutex> lk(g_mutex);
    auto it = g_ours->find(d);
    return it == g_ours->end() ? nullptr : it->second;
}

int on_error(Display* d, XErrorEvent* e) {
    XDisplay* x = ours(d);
    if (!x) return g_previous_error ? g_previous_error(d, e) : 0;
    t_last_error = e->error_code;
    x->note_error(e->error_code);
    return 0;
}

std::atomic<void (*)()> g_toolkit_display_lost{nullptr};

int on_io_error(Display* d) {
    XDisplay* x = ours(d);
    if (!x) {
        if (auto fn = g_toolkit_display_lost.exchange(nullptr)) fn();
        return g_previous_io ? g_previous_io(d) : 0;
    }
    x->note_lost();
    return 0;
}

// Returning instead of exiting keeps the process alive; the display stays
// unusable and its owner opens a new one.
void on_io_exit(Display*, void* self) { static_cast<XDisplay*>(self)->note_lost(); }

}  // namespace

namespace x11 {

void init_threads() { XInitThreads(); }

void install_error_handlers() {
    static std::once_flag once;
    // Installed after the toolkit's own handlers, which stay in charge of
    // every display that is not one of ours.
    std::call_once(once, [] {
        g_previous_error = XSetErrorHandler(on_error);
        g_previous_io = XSetIOErrorHandler(on_io_error);
    });
}

void on_toolkit_display_lost(void (*fn)()) { g_toolkit_display_lost = fn; }

int take_error() {
    int e = t_last_error;
    t_last_error = 0;
    return e;
}

}  // namespace x11

// --- XDisplay ------------------------------------------------------------------------------------

std::unique_ptr<XDisplay> XDisplay::open() {
    x11::install_error_handlers();
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::unique_ptr<XDisplay> x(new XDisplay(d));
    XSetIOErrorExitHandler(d, on_io_exit, x.get());
    std::lock_guard<std::mutex> lk(g_mutex);
    (*g_ours)[d] = x.get();
    return x;
}

XDisplay::~XDisplay() {
    // Closing a lost connection would only report the loss again, and Xlib
    // may still hold it half-torn.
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

// --- Connection ----------------------------------------------------------------------------------

namespace x11 {

Connection::~Connection() = default;

Display* Connection::get() {
    fresh_ = false;
    if (x_ && !x_->lost()) return x_->get();
    if (x_) {
        x_.reset();
        atoms_.clear();
        if (!reported_) std::fprintf(stderr, "%s: lost the display; trying again\n", who_.c_str());
        reported_ = true;
    }
    x_ = XDisplay::open();
    if (!x_) {
        if (!reported_) std::fprintf(stderr, "%s: cannot open the display; trying again\n", who_.c_str());
        reported_ = true;
        return nullptr;
    }
    root_ = DefaultRootWindow(x_->get());
    fresh_ = true;
    reported_ = false;
    return x_->get();
}

void Connection::wait(int wake_fd, int timeout_ms) {
    if (x_ && !x_->lost()) x_->wait(wake_fd, timeout_ms);
}

Atom Connection::atom(const char* name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    Display* d = display();
    Atom a = d ? XInternAtom(d, name, False) : None;
    if (a != None) atoms_.emplace(name, a);
    return a;
}

std::optional<Connection::Raw> Connection::read_property(Window w, Atom prop, Atom type, long max_items,
                                                         int format) {
    Display* d = display();
    if (!d || !w) return std::nullopt;
    Atom actual = None;
    int actual_format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    take_error();
    int rc = XGetWindowProperty(d, w, prop, 0, max_items, False, type, &actual, &actual_format, &n, &after, &data);
    int err = take_error();
    const bool wrong_type = type == AnyPropertyType ? actual == None : actual != type;
    if (rc != Success || err || wrong_type || actual_format != format) {
        if (data) XFree(data);
        return std::nullopt;
    }
    return Raw{data, n};
}

std::optional<std::vector<unsigned long>> Connection::cardinals(Window w, Atom prop, Atom type, long max_items) {
    std::optional<Raw> raw = read_property(w, prop, type, max_items, 32);
    if (!raw) return std::nullopt;
    // Format 32 comes back as an array of long, whatever long's width.
    std::vector<unsigned long> out(raw->items);
    const long* items = reinterpret_cast<const long*>(raw->data);
    for (unsigned long i = 0; i < raw->items; ++i) out[i] = static_cast<unsigned long>(items[i]);
    if (raw->data) XFree(raw->data);
    return out;
}

std::optional<Window> Connection::window_prop(Window w, Atom prop) {
    auto v = cardinals(w, prop, XA_WINDOW, 1);
    if (!v || v->empty()) return std::nullopt;
    return static_cast<Window>((*v)[0]);
}

std::optional<std::string> Connection::text_prop(Window w, Atom prop) {
    std::optional<Raw> raw = read_property(w, prop, AnyPropertyType, 1024, 8);
    if (!raw) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(raw->data), raw->items);
    if (raw->data) XFree(raw->data);
    return out;
}

}  // namespace x11

}  // namespace dz
