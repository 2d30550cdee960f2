/*
 * Keeps a map of mapped override-redirect children of the root window, keyed by window. It reports
 * each as a popup with its size and whether its EWMH type is a popup or dropdown menu. start()
 * selects SubstructureNotify on the root, then seeds the map from XQueryTree. popups() starts
 * watching on first use or after the connection was reopened, applies queued map, unmap, destroy,
 * reparent and configure events, and copies the map out. pause() drops the root selection and the
 * map, so the next popups() starts over.
 */
#include "platform/linux/x11_popup_menus.h"

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_windows.h"

#include <algorithm>

namespace dz {

X11PopupMenus::X11PopupMenus() : conn_(std::make_unique<x11::Connection>("tray-menu watcher")) {}
X11PopupMenus::~X11PopupMenus() = default;

void X11PopupMenus::track(unsigned long w) {
    Display* d = conn_->display();
    if (!d) return;
    XWindowAttributes a;
    x11::take_error();
    if (!XGetWindowAttributes(d, w, &a) || x11::take_error()) return;  // gone already
    // Only viewable override-redirect windows enter the map; managed or unmapped windows are left
    // out.
    if (!a.override_redirect || a.map_state != IsViewable) return;
    std::vector<Atom> types = x11::atoms_of(*conn_, w, "_NET_WM_WINDOW_TYPE");
    Tracked t;
    t.menu_type = x11::has_atom(types, conn_->atom("_NET_WM_WINDOW_TYPE_POPUP_MENU")) ||
                  x11::has_atom(types, conn_->atom("_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"));
    t.width = a.width;
    t.height = a.height;
    // A window seen twice, seeded and then mapped, overwrites its entry instead of adding one.
    mapped_[w] = t;
}

bool X11PopupMenus::start() {
    Display* d = conn_->display();
    if (!d) return false;
    // Clears entries left from an earlier watch before seeding again.
    mapped_.clear();
    // Events first, then the present state, so nothing mapped in between is
    // missed.
    XSelectInput(d, conn_->root(), SubstructureNotifyMask);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    x11::take_error();
    if (XQueryTree(d, conn_->root(), &root, &parent, &children, &n) && !x11::take_error()) {
        // track() filters each child itself, so every child is passed.
        for (unsigned int i = 0; i < n; ++i) track(children[i]);
    }
    if (children) XFree(children);
    watching_ = true;
    return true;
}

void X11PopupMenus::pause() {
    if (!watching_) return;
    if (Display* d = conn_->display()) {
        XSelectInput(d, conn_->root(), NoEventMask);
        // Flushed so the server stops sending events now, not at the next request.
        XFlush(d);
    }
    watching_ = false;
    mapped_.clear();
}

std::optional<std::vector<PopupWindow>> X11PopupMenus::popups() {
    Display* d = conn_->get();
    if (!d) return std::nullopt;
    // The new connection has no selection on its root, so watching starts over.
    if (conn_->fresh()) watching_ = false;
    if (!watching_ && !start()) return std::nullopt;

    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        switch (ev.type) {
        case MapNotify:
            // Only maps of direct root children with override-redirect set are tracked.
            if (ev.xmap.event == conn_->root() && ev.xmap.override_redirect) track(ev.xmap.window);
            break;
        case UnmapNotify:
            // Erasing a window that is not in the map does nothing, so unmaps of other windows are
            // harmless.
            mapped_.erase(ev.xunmap.window);
            break;
        case DestroyNotify:
            mapped_.erase(ev.xdestroywindow.window);
            break;
        case ReparentNotify:
            // A window reparented away from the root is no longer a root child, so it leaves the
            // map.
            if (ev.xreparent.parent != conn_->root()) mapped_.erase(ev.xreparent.window);
            break;
        case ConfigureNotify:
            // Only tracked windows follow their configure events; other windows' configures are
            // ignored.
            if (auto it = mapped_.find(ev.xconfigure.window); it != mapped_.end()) {
                it->second.width = ev.xconfigure.width;
                it->second.height = ev.xconfigure.height;
            }
            break;
        default:
            break;
        }
    }
    if (!conn_->display()) return std::nullopt;  // lost while reading

    std::vector<PopupWindow> out;
    out.reserve(mapped_.size());
    for (const auto& [w, t] : mapped_) out.push_back(PopupWindow{t.menu_type, t.width, t.height});
    return out;
}

bool X11PopupMenus::wait_for_change(std::chrono::milliseconds max, int wake_fd) {
    Display* d = conn_->display();
    if (!d || !watching_) return false;
    // Events already queued mean there is a change to read without waiting.
    if (XPending(d) > 0) return true;
    // A negative wait becomes 0, and the wait is capped at the largest int for the timeout.
    const long long ms = max.count() < 0 ? 0 : max.count();
    conn_->wait(wake_fd, static_cast<int>(std::min<long long>(ms, 0x7fffffff)));
    return true;
}

}  // namespace dz
