/*
 * Samples the pointer against the morvek window over an X connection of its own. sample() attaches
 * to the window on first use or after losing it: it selects StructureNotify and reads the window's
 * geometry and scale. It then drains queued events to follow resizes and destruction, and queries
 * the pointer relative to the window. wait_for_change() selects XInput 2 raw pointer events on the
 * root once per connection, then sleeps on the connection and the wake descriptor. It returns
 * false when it cannot do so.
 */
#include "platform/linux/x11_pointer_probe.h"

#include "platform/linux/x11_connection.h"

#include <X11/extensions/XInput2.h>

namespace dz {

X11PointerProbe::X11PointerProbe(std::function<std::optional<unsigned long>()> window, std::function<double()> scale)
    : conn_(std::make_unique<x11::Connection>("cursor tracker")),
      window_fn_(std::move(window)),
      scale_fn_(std::move(scale)) {}

X11PointerProbe::~X11PointerProbe() = default;

bool X11PointerProbe::attach() {
    Display* d = conn_->display();
    std::optional<unsigned long> w = window_fn_();
    // With no window yet the probe stays detached, and the next sample() asks again.
    if (!w || !*w) return false;
    win_ = *w;
    x11::take_error();
    // Selected before the geometry read, so a resize that happens after the read still arrives as
    // ConfigureNotify.
    XSelectInput(d, win_, StructureNotifyMask);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    have_size_ = XGetGeometry(d, win_, &root, &x, &y, &width, &height, &border, &depth) && !x11::take_error();
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    // The scale is asked here and afterwards only after a resize.
    scale_ = scale_fn_();
    if (!have_size_) {
        win_ = 0;  // gone: ask for it again next time
        return false;
    }
    return true;
}

std::optional<PointerSample> X11PointerProbe::sample() {
    Display* d = conn_->get();
    if (!d) return std::nullopt;
    // A reopened connection has neither the window selection nor the raw-event selection, so both
    // are redone.
    if (conn_->fresh()) {
        win_ = 0;
        raw_ = Raw::Unknown;
    }
    if (!win_ && !attach()) return std::nullopt;

    // Size changes since the last tick; a changed size may come with a new
    // scale.
    bool resized = false;
    // Drains the queue without blocking. Events other than the window's ConfigureNotify and
    // DestroyNotify, the raw XInput events included, are dropped.
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == ConfigureNotify && ev.xconfigure.window == win_) {
            // When several resizes are queued, the last one wins.
            width_ = ev.xconfigure.width;
            height_ = ev.xconfigure.height;
            resized = true;
        } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == win_) {
            win_ = 0;
            // Once destroyed the probe detaches, so the next sample() asks for the window again.
            return std::nullopt;
        }
    }
    if (resized) scale_ = scale_fn_();

    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    x11::take_error();
    // False means the pointer is on another screen, so there is no position in this window.
    Bool same_screen = XQueryPointer(d, win_, &root, &child, &rx, &ry, &wx, &wy, &mask);
    if (x11::take_error()) {
        // An error here is taken as the window being gone, so the probe detaches.
        win_ = 0;
        return std::nullopt;
    }
    if (!same_screen) return std::nullopt;

    PointerSample s;
    s.i = wx;
    s.j = wy;
    s.have_size = have_size_;
    s.width = width_;
    s.height = height_;
    // A non-positive scale from the callback reads as 1.0.
    s.scale = scale_ > 0 ? scale_ : 1.0;
    s.left_down = (mask & Button1Mask) != 0;
    s.right_down = (mask & Button3Mask) != 0;
    return s;
}

bool X11PointerProbe::select_raw_events() {
    Display* d = conn_->display();
    int opcode = 0, event = 0, error = 0;
    if (!d || !XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return false;
    // Raw events reach a root-window selection even while another client
    // holds a grab from version 2.1 on.
    int major = 2, minor = 2;
    // Version 2.2 is requested and the server writes back what it supports. Anything from 2.0 up
    // to but not including 2.1 is refused.
    if (XIQueryVersion(d, &major, &minor) != Success || (major == 2 && minor < 1)) return false;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    // XIAllMasterDevices covers every master pointer with one selection.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    x11::take_error();
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    // XSync makes the server handle the selection now, so any error it raises is recorded before
    // take_error() checks.
    XSync(d, False);
    return !x11::take_error();
}

bool X11PointerProbe::wait_for_change(std::chrono::milliseconds max, int wake_fd) {
    if (!conn_->display() || !win_) return false;
    // The outcome is kept per connection, so a server without support is not asked again on every
    // wait.
    if (raw_ == Raw::Unknown) raw_ = select_raw_events() ? Raw::Selected : Raw::Unavailable;
    if (raw_ != Raw::Selected) return false;
    // Any event counts: a raw pointer event, or the window moving or
    // resizing under a still cursor. sample() takes them off the queue.
    long long ms = max.count() < 0 ? 0 : max.count();
    // The wait is clamped to 0 through 2147483647 ms to fit an int; for example, -5 ms waits 0.
    conn_->wait(wake_fd, ms > 0x7fffffff ? 0x7fffffff : static_cast<int>(ms));
    return true;
}

}  // namespace dz
