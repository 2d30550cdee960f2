#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace dz::x11 {

namespace {

// The displays of our connections; every other display (GTK's, those of
// other modules with handlers of their own) goes to the previous handlers.
std::mutex g_mutex;
std::set<Display*>* g_ours = new std::set<Display*>;
bool ours(Display* d) {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_ours->count(d) > 0;
}
XErrorHandler g_previous_error = nullptr;
XIOErrorHandler g_previous_io = nullptr;
thread_local int t_last_error = 0;

int on_error(Display* dpy, XErrorEvent* ev) {
    if (!ours(dpy)) return g_previous_error ? g_previous_error(dpy, ev) : 0;
    t_last_error = ev->error_code;
    return 0;
}

int on_io_error(Display* dpy) {
    if (!ours(dpy)) return g_previous_io ? g_previous_io(dpy) : 0;
    // A watcher's connection: its exit handler marks it lost and returns.
    return 0;
}

}  // namespace

void init_threads() { XInitThreads(); }

void install_error_handlers() {
    g_previous_error = XSetErrorHandler(on_error);
    g_previous_io = XSetIOErrorHandler(on_io_error);
}

int take_error() {
    int e = t_last_error;
    t_last_error = 0;
    return e;
}

void Connection::on_io_exit(Display*, void* self) {
    // Returning here instead of exiting leaves the display unusable; the
    // owner notices and opens a new one.
    static_cast<Connection*>(self)->lost_.store(true);
}

Connection::~Connection() {
    if (!dpy_) return;
    if (!lost_.load()) XCloseDisplay(dpy_);
    std::lock_guard<std::mutex> lk(g_mutex);
    g_ours->erase(dpy_);
}

Display* Connection::get() {
    fresh_ = false;
    if (dpy_ && !lost_.load()) return dpy_;
    if (dpy_) {
        // A lost display is not closed: Xlib may still hold it half-torn.
        dpy_ = nullptr;
        atoms_.clear();
        if (!reported_) std::fprintf(stderr, "%s: lost the display; trying again\n", who_.c_str());
        reported_ = true;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        if (!reported_) std::fprintf(stderr, "%s: cannot open the display; trying again\n", who_.c_str());
        reported_ = true;
        return nullptr;
    }
    XSetIOErrorExitHandler(d, &Connection::on_io_exit, this);
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        g_ours->insert(d);
    }
    lost_.store(false);
    dpy_ = d;
    root_ = DefaultRootWindow(d);
    fresh_ = true;
    reported_ = false;
    return dpy_;
}

Atom Connection::atom(const char* name) {
    auto it = atoms_.find(name);
    if (it != atoms_.end()) return it->second;
    Atom a = dpy_ ? XInternAtom(dpy_, name, False) : None;
    if (a != None) atoms_.emplace(name, a);
    return a;
}

std::optional<std::vector<unsigned long>> Connection::cardinals(Window w, Atom prop, Atom type, long max_items) {
    if (!dpy_ || !w) return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    take_error();
    int rc = XGetWindowProperty(dpy_, w, prop, 0, max_items, False, type, &actual, &format, &n, &after, &data);
    int err = take_error();
    if (rc != Success || err || actual != type || format != 32) {
        if (data) XFree(data);
        return std::nullopt;
    }
    // Format 32 comes back as an array of long, whatever long's width.
    std::vector<unsigned long> out(n);
    const long* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i < n; ++i) out[i] = static_cast<unsigned long>(items[i]);
    if (data) XFree(data);
    return out;
}

std::optional<Window> Connection::window_prop(Window w, Atom prop) {
    auto v = cardinals(w, prop, XA_WINDOW, 1);
    if (!v || v->empty()) return std::nullopt;
    return static_cast<Window>((*v)[0]);
}

std::optional<std::string> Connection::text_prop(Window w, Atom prop) {
    if (!dpy_ || !w) return std::nullopt;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    take_error();
    int rc = XGetWindowProperty(dpy_, w, prop, 0, 1024, False, AnyPropertyType, &actual, &format, &n, &after,
                                &data);
    int err = take_error();
    if (rc != Success || err || actual == None || format != 8) {
        if (data) XFree(data);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(data), n);
    XFree(data);
    return out;
}

}  // namespace dz::x11
