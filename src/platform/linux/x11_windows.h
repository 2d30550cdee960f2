#pragma once
// EWMH reads shared by the foreground watcher and the window-stack walk.

#include "platform/linux/x11_connection.h"

#include <chrono>
#include <optional>
#include <vector>

namespace dz::x11 {

struct XRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The window's rectangle on the root window, its frame (_NET_FRAME_EXTENTS)
// included; none when the window cannot be read.
std::optional<XRect> frame_rect(Connection& c, Window w);

// The client area's top-left corner on the root window.
std::optional<XRect> client_rect(Connection& c, Window w);

// The monitors' rectangles (XRandR); the whole screen when RandR has none.
std::vector<XRect> monitors(Connection& c);

// Index of the monitor that shares the largest area with the rectangle, or
// the nearest one when none does; -1 without monitors.
int nearest_monitor(const std::vector<XRect>& mons, const XRect& r);

// The owning process: _NET_WM_PID, else the X resource extension's answer.
std::optional<long> window_pid(Connection& c, Window w);

// _NET_WM_STATE and _NET_WM_WINDOW_TYPE atoms of the window.
std::vector<Atom> atoms_of(Connection& c, Window w, const char* prop);
bool has_atom(const std::vector<Atom>& list, Atom a);

// Whether the window is mapped and viewable.
bool viewable(Connection& c, Window w);

// Whether an event on the root (listening to property changes) or on the
// foreground window (property changes and structure) can change what a
// reading of the foreground sees: a new active window, or that window's
// state, type, class, owner, place or mapping. Typing into it moves its user
// time, which does not count.
bool foreground_event_relevant(Connection& c, const XEvent& ev);

// Takes the connection's events until one is relevant as above, waiting for
// more up to `max` in all; a post to `wake_fd` (when not -1) or a lost
// display ends the wait too.
void wait_for_foreground_event(Connection& c, std::chrono::milliseconds max, int wake_fd);

}  // namespace dz::x11
