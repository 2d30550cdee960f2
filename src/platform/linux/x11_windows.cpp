/*
 * Window helpers shared by the X11 probes: geometry with and without the window manager's frame,
 * the XRandR monitor list and the monitor nearest a rectangle, a window's process id, atom-list
 * properties, viewability, and the wait for a foreground change. Each request is bracketed by
 * take_error(), so an X error recorded for the calling thread makes a helper answer empty.
 * wait_for_foreground_event() drains the connection's queue and sleeps until an event that
 * foreground_event_relevant() accepts, the deadline, or the wake descriptor.
 */
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>

#include <algorithm>
#include <climits>

namespace dz::x11 {

std::optional<XRect> client_rect(Connection& c, Window w) {
    Display* d = c.display();
    if (!d || !w) return std::nullopt;
    // Clears any earlier error, so each check tests only the request just before it.
    take_error();
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth) || take_error()) return std::nullopt;
    int rx = 0, ry = 0;
    // XGetGeometry gives a position relative to the parent. Translating (0, 0) into root
    // coordinates gives the client's screen origin.
    if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child) || take_error()) return std::nullopt;
    return XRect{rx, ry, static_cast<int>(width), static_cast<int>(height)};
}

std::optional<XRect> frame_rect(Connection& c, Window w) {
    std::optional<XRect> r = client_rect(c, w);
    if (!r) return r;
    // Extents come in the order left, right, top, bottom. For example, client 100,100 800×600 with
    // extents 2,2,30,2 gives 98,70 804×632.
    auto ext = c.cardinals(w, c.atom("_NET_FRAME_EXTENTS"), XA_CARDINAL, 4);
    if (ext && ext->size() == 4) {
        long left = static_cast<long>((*ext)[0]), right = static_cast<long>((*ext)[1]);
        long top = static_cast<long>((*ext)[2]), bottom = static_cast<long>((*ext)[3]);
        r->x -= static_cast<int>(left);
        r->y -= static_cast<int>(top);
        r->width += static_cast<int>(left + right);
        r->height += static_cast<int>(top + bottom);
    }
    return r;
}

std::vector<XRect> monitors(Connection& c) {
    std::vector<XRect> out;
    Display* d = c.display();
    if (!d) return out;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(d, &event_base, &error_base)) {
        int n = 0;
        take_error();
        // True asks only for the active monitors.
        XRRMonitorInfo* m = XRRGetMonitors(d, c.root(), True, &n);
        if (m && !take_error())
            for (int i = 0; i < n; ++i) out.push_back(XRect{m[i].x, m[i].y, m[i].width, m[i].height});
        if (m) XRRFreeMonitors(m);
    }
    // With no XRandR or no monitors, the whole default screen stands in as one monitor, so the
    // list is never empty while the display is open.
    if (out.empty()) {
        Screen* s = DefaultScreenOfDisplay(d);
        out.push_back(XRect{0, 0, WidthOfScreen(s), HeightOfScreen(s)});
    }
    return out;
}

int nearest_monitor(const std::vector<XRect>& mons, const XRect& r) {
    int best = -1;
    long long best_area = 0;
    for (size_t i = 0; i < mons.size(); ++i) {
        const XRect& m = mons[i];
        // Overlap width and height are computed in 64 bits. The largest overlap area wins, and the
        // first one wins a tie.
        long long w = std::min<long long>(m.x + m.width, r.x + r.width) - std::max(m.x, r.x);
        long long h = std::min<long long>(m.y + m.height, r.y + r.height) - std::max(m.y, r.y);
        // For example, a window at 1800,0 of 400×300 over monitors at 0 and 1920, each 1920 wide,
        // overlaps them by 120 and 280 columns, so the second monitor wins.
        if (w > 0 && h > 0 && w * h > best_area) {
            best_area = w * h;
            best = static_cast<int>(i);
        }
    }
    // -1 comes back only for an empty list.
    if (best >= 0 || mons.empty()) return best;
    // No overlap: the monitor whose edge is closest to the rectangle.
    long long best_dist = LLONG_MAX;
    for (size_t i = 0; i < mons.size(); ++i) {
        const XRect& m = mons[i];
        // This is the gap along each axis, 0 where the ranges overlap. The squared distance
        // compares just as well without a root.
        long long dx = std::max<long long>({0, m.x - (r.x + r.width), r.x - (m.x + m.width)});
        long long dy = std::max<long long>({0, m.y - (r.y + r.height), r.y - (m.y + m.height)});
        long long dist = dx * dx + dy * dy;
        if (dist < best_dist) {
            best_dist = dist;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::optional<long> window_pid(Connection& c, Window w) {
    // A missing or zero _NET_WM_PID falls back to the X Resource extension, which asks the server
    // for the client's pid.
    auto v = c.cardinals(w, c.atom("_NET_WM_PID"), XA_CARDINAL, 1);
    if (v && !v->empty() && (*v)[0] > 0) return static_cast<long>((*v)[0]);
    Display* d = c.display();
    if (!d) return std::nullopt;
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(d, &event_base, &error_base)) return std::nullopt;
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long n = 0;
    XResClientIdValue* values = nullptr;
    take_error();
    std::optional<long> pid;
    if (XResQueryClientIds(d, 1, &spec, &n, &values) == Success && !take_error()) {
        for (long i = 0; i < n; ++i) {
            // The first positive pid among the returned ids is taken.
            pid_t p = XResGetClientPid(&values[i]);
            if (p > 0) {
                pid = p;
                break;
            }
        }
    }
    if (values) XResClientIdsDestroy(n, values);
    return pid;
}

std::vector<Atom> atoms_of(Connection& c, Window w, const char* prop) {
    // Reads at most 64 atoms of the property.
    auto v = c.cardinals(w, c.atom(prop), XA_ATOM, 64);
    std::vector<Atom> out;
    if (v)
        for (unsigned long a : *v) out.push_back(static_cast<Atom>(a));
    return out;
}

bool has_atom(const std::vector<Atom>& list, Atom a) {
    // A None atom never counts as present, even if the list holds None.
    return a != None && std::find(list.begin(), list.end(), a) != list.end();
}

bool viewable(Connection& c, Window w) {
    Display* d = c.display();
    if (!d || !w) return false;
    XWindowAttributes attrs;
    take_error();
    if (!XGetWindowAttributes(d, w, &attrs) || take_error()) return false;
    // IsViewable needs the window and all its ancestors mapped; IsUnviewable counts as not
    // viewable.
    return attrs.map_state == IsViewable;
}

bool foreground_event_relevant(Connection& c, const XEvent& ev) {
    switch (ev.type) {
        case PropertyNotify: {
            Atom a = ev.xproperty.atom;
            // On the root only the active-window switch counts; any other root property is
            // ignored.
            if (ev.xproperty.window == c.root()) return a == c.atom("_NET_ACTIVE_WINDOW");
            // On other windows, changes to the state, type, class and pid properties count.
            return a == c.atom("_NET_WM_STATE") || a == c.atom("_NET_WM_WINDOW_TYPE") || a == XA_WM_CLASS ||
                   a == c.atom("_NET_WM_PID");
        }
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case DestroyNotify:
        // Any structure event counts, whichever window it comes from.
        case ReparentNotify: return true;
        default: return false;
    }
}

void wait_for_foreground_event(Connection& c, std::chrono::milliseconds max, int wake_fd) {
    Display* d = c.display();
    if (!d) return;
    const auto deadline = std::chrono::steady_clock::now() + max;
    for (;;) {
        bool seen = false;
        // The whole queue is drained even after a relevant event, so stale events do not end the
        // next wait at once.
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            seen = seen || foreground_event_relevant(c, ev);
        }
        if (seen) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        // A pending wake ends the wait before sleeping. The descriptor is polled, not read, so it
        // stays readable for the caller.
        if (wake_fd >= 0) {
            pollfd p{wake_fd, POLLIN, 0};
            if (poll(&p, 1, 0) > 0) return;
        }
        // Sleeps for what is left of the deadline; the loop then drains whatever arrived.
        c.wait(wake_fd, static_cast<int>(std::min<long long>(left.count(), 0x7fffffff)));
        // A null display after the wait ends the loop.
        if (!(d = c.display())) return;
    }
}

}  // namespace dz::x11
