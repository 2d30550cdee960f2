/*
 * Reads what stands in front of the app's main window through the watcher's own reopening X
 * connection. read() resolves _NET_ACTIVE_WINDOW and fills ActiveWindowInfo step by step,
 * returning at the first settled answer: no window, own process, hidden, desktop or dock, unknown
 * main window, another monitor, then maximized, covering and process name. watch() keeps event
 * selections on the active and main windows, so wait_for_change can sleep until one of them or the
 * root changes.
 */
#include "platform/linux/x11_foreground_probe.h"

#include "platform/linux/process_name.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <unistd.h>

namespace dz {

X11ForegroundProbe::X11ForegroundProbe(std::function<std::optional<unsigned long>()> main_window)
    : conn_(std::make_unique<x11::Connection>("foreground watcher")), main_fn_(std::move(main_window)) {}

X11ForegroundProbe::~X11ForegroundProbe() = default;

ActiveWindowInfo X11ForegroundProbe::read() {
    ActiveWindowInfo info;
    Display* d = conn_->get();
    if (!d) return info;
    // Selections and the remembered main window belong to the dropped connection, so all are made
    // again on the new one.
    if (conn_->fresh()) {
        main_.reset();
        root_selected_ = false;
        watched_ = watched_main_ = 0;
    }
    x11::Connection& c = *conn_;
    if (!root_selected_) {
        // The root's own configure notices tell a changed screen (monitors
        // added, removed or resized), which moves the monitor comparison.
        XSelectInput(d, c.root(), PropertyChangeMask | StructureNotifyMask);
        root_selected_ = true;
    }

    // Known before anything else, so waits can listen to it from the start.
    if (!main_) main_ = main_fn_();
    std::optional<Window> active = c.window_prop(c.root(), c.atom("_NET_ACTIVE_WINDOW"));
    // Called before the early return, so with no active window watch(0) releases the one watched
    // before.
    watch(active ? *active : 0);
    if (!active || !*active) return info;
    Window w = *active;
    info.exists = true;

    std::optional<long> pid = x11::window_pid(c, w);
    info.own_process = pid && *pid == static_cast<long>(getpid());
    if (info.own_process) return info;

    std::vector<Atom> state = x11::atoms_of(c, w, "_NET_WM_STATE");
    info.minimized = x11::has_atom(state, c.atom("_NET_WM_STATE_HIDDEN"));
    info.visible = x11::viewable(c, w);
    if (!info.visible || info.minimized) return info;

    XClassHint hint{nullptr, nullptr};
    x11::take_error();
    if (XGetClassHint(d, w, &hint) && !x11::take_error() && hint.res_class) info.class_name = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    std::vector<Atom> types = x11::atoms_of(c, w, "_NET_WM_WINDOW_TYPE");
    info.shell_type = x11::has_atom(types, c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) ||
                      x11::has_atom(types, c.atom("_NET_WM_WINDOW_TYPE_DOCK"));
    if (info.shell_type) return info;

    // A failed read means the main window is gone. Clearing main_ makes the next read ask main_fn_
    // again.
    std::optional<x11::XRect> main_rect = main_ ? x11::client_rect(c, static_cast<Window>(*main_)) : std::nullopt;
    if (!main_rect) {
        main_.reset();
        return info;
    }
    info.main_known = true;

    std::optional<x11::XRect> rect = x11::frame_rect(c, w);
    if (!rect) {
        // Gone while it was read: nothing in front.
        info.visible = false;
        return info;
    }
    std::vector<x11::XRect> mons = x11::monitors(c);
    int mine = x11::nearest_monitor(mons, *main_rect);
    int theirs = x11::nearest_monitor(mons, *rect);
    // nearest_monitor gives -1 with no monitors, which makes same_monitor false.
    info.same_monitor = mine >= 0 && mine == theirs;
    if (!info.same_monitor) return info;

    info.maximized = x11::has_atom(state, c.atom("_NET_WM_STATE_MAXIMIZED_VERT")) &&
                     x11::has_atom(state, c.atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
    const x11::XRect& m = mons[static_cast<size_t>(theirs)];
    // Example: monitor at 1920,0 sized 1920x1080, window at 1900,-20 sized 1960x1120. 1900≤1920,
    // -20≤0, 3860≥3840 and 1100≥1080, so it covers.
    info.covers_monitor = x11::has_atom(state, c.atom("_NET_WM_STATE_FULLSCREEN")) ||
                          (rect->x <= m.x && rect->y <= m.y && rect->x + rect->width >= m.x + m.width &&
                           rect->y + rect->height >= m.y + m.height);
    if (pid) info.process_stem = window_process_name(*pid);
    return info;
}

void X11ForegroundProbe::watch(unsigned long active) {
    Display* d = conn_->display();
    if (!d) return;
    Window main = main_ ? static_cast<Window>(*main_) : 0;
    x11::take_error();
    if (active != watched_) {
        // Our own mask only: other clients' selections stay as they are.
        if (watched_ && watched_ != main) XSelectInput(d, watched_, NoEventMask);
        if (active) XSelectInput(d, active, PropertyChangeMask | StructureNotifyMask);
        watched_ = active;
    }
    if (main != watched_main_) {
        if (watched_main_ && watched_main_ != watched_) XSelectInput(d, watched_main_, NoEventMask);
        // When main is also the active window, it already has the wider mask.
        if (main && main != watched_) XSelectInput(d, main, StructureNotifyMask);
        watched_main_ = main;
    }
    // A window that went away in between is no error of ours.
    (void)x11::take_error();
}

bool X11ForegroundProbe::wait_for_change(std::chrono::milliseconds max) {
    Display* d = conn_->display();
    // Until the morvek's window is known the reading changes by itself.
    if (!d || !main_) return false;
    x11::wait_for_foreground_event(*conn_, max, -1);
    return true;
}

}  // namespace dz
