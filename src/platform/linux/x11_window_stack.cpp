/*
 * Decides whether a point is covered by any window above a labelled window in the EWMH stacking
 * order, and where that window's client area starts on the root. covered_above() asks for the
 * label's window first, outside the lock. Then, under the lock, it reads _NET_CLIENT_LIST_STACKING
 * and builds one StackedWindow for each window after the label's own. Each entry holds whether the
 * window is viewable, minimized, owned by this process, titled, on another desktop or
 * click-through, and its frame rectangle. The list then goes to covers_point().
 */
#include "platform/linux/x11_window_stack.h"

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <algorithm>

namespace dz {

namespace {

// Whether the window's input shape is empty: every click passes through it.
bool input_shape_empty(Display* d, Window w) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Without the Shape extension, or with a version before 1.1 (the one that added input shapes),
    // the shape counts as not empty.
    if (!XShapeQueryExtension(d, &event_base, &error_base)) return false;
    if (!XShapeQueryVersion(d, &major, &minor) || (major == 1 && minor < 1)) return false;
    int count = 0, ordering = 0;
    x11::take_error();
    XRectangle* rects = XShapeGetRectangles(d, w, ShapeInput, &count, &ordering);
    bool failed = x11::take_error() != 0;
    if (rects) XFree(rects);
    // An error means the answer is unknown, not empty. Only a successful reply with zero
    // rectangles counts.
    return !failed && count == 0;
}

bool titled(x11::Connection& c, Window w) {
    // _NET_WM_NAME is tried first, then the legacy WM_NAME; either one non-empty makes the window
    // titled.
    auto name = c.text_prop(w, c.atom("_NET_WM_NAME"));
    if (name && !name->empty()) return true;
    auto legacy = c.text_prop(w, XA_WM_NAME);
    return legacy && !legacy->empty();
}

}  // namespace

X11WindowStack::X11WindowStack(std::function<std::optional<unsigned long>(std::string_view)> window_of)
    : conn_(std::make_unique<x11::Connection>("window stack")), window_of_(std::move(window_of)) {}

X11WindowStack::~X11WindowStack() = default;

std::optional<ScreenPoint> X11WindowStack::client_origin(std::string_view label) {
    std::optional<unsigned long> w = window_of_(label);
    if (!w) return std::nullopt;
    std::lock_guard<std::mutex> lk(mutex_);
    if (!conn_->get()) return std::nullopt;
    std::optional<x11::XRect> r = x11::client_rect(*conn_, static_cast<Window>(*w));
    if (!r) return std::nullopt;
    return ScreenPoint{r->x, r->y};
}

bool X11WindowStack::covered_above(std::string_view label, ScreenPoint p) {
    std::optional<unsigned long> self = window_of_(label);
    if (!self) return false;
    std::lock_guard<std::mutex> lk(mutex_);
    Display* d = conn_->get();
    if (!d) return false;
    x11::Connection& c = *conn_;
    // Reads up to 4096 windows of the stacking list, bottom to top.
    auto stack = c.cardinals(c.root(), c.atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW, 4096);
    if (!stack) return false;
    auto at = std::find(stack->begin(), stack->end(), *self);
    // When the label's window is not in the list, the point counts as uncovered.
    if (at == stack->end()) return false;

    // -1 when the current desktop is unknown, which turns off the other-desktop test below.
    long current_desktop = -1;
    if (auto cd = c.cardinals(c.root(), c.atom("_NET_CURRENT_DESKTOP"), XA_CARDINAL, 1); cd && !cd->empty())
        current_desktop = static_cast<long>((*cd)[0]);
    const long pid = static_cast<long>(getpid());

    std::vector<StackedWindow> above;
    for (auto it = at + 1; it != stack->end(); ++it) {
        Window w = static_cast<Window>(*it);
        StackedWindow s;
        s.viewable = x11::viewable(c, w);
        if (!s.viewable) {
            // Unmapped windows still go into the list, with only viewable set to false.
            above.push_back(s);
            continue;
        }
        s.minimized = x11::has_atom(x11::atoms_of(c, w, "_NET_WM_STATE"), c.atom("_NET_WM_STATE_HIDDEN"));
        std::optional<long> owner = x11::window_pid(c, w);
        s.own_process = owner && *owner == pid;
        s.titled = titled(c, w);
        if (auto desk = c.cardinals(w, c.atom("_NET_WM_DESKTOP"), XA_CARDINAL, 1); desk && !desk->empty()) {
            unsigned long v = (*desk)[0];
            // 0xFFFFFFFF is EWMH's value for all desktops and never counts as another desktop. For
            // example, current desktop 1 and a window on desktop 2 gives true.
            s.other_desktop = v != 0xFFFFFFFFul && current_desktop >= 0 && static_cast<long>(v) != current_desktop;
        }
        s.click_through = input_shape_empty(d, w);
        // A window whose geometry cannot be read keeps the default rectangle.
        if (auto r = x11::frame_rect(c, w)) s.rect = ScreenRect{r->x, r->y, r->width, r->height};
        above.push_back(s);
    }
    return covers_point(above, p);
}

}  // namespace dz
