/*
 * Reads the foreground window for game detection over an X connection of its own. read() takes
 * _NET_ACTIVE_WINDOW from the root and fills the reading step by step. It returns early at the
 * first step that rules the window out: hidden, not viewable, no pid, this process, a desktop or
 * dock type, no process name, or no monitor. Each reading also moves the event selection to the
 * new active window, so wait_for_change() can sleep until the root's active-window property or
 * that window changes. Process watches use pidfd_open where the kernel has it, else kill(pid, 0).
 */
#include "platform/linux/x11_game_probe.h"

#include "platform/linux/process_name.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace dz {

namespace {

// The refresh rate of the CRTC that shows the monitor at (x, y); 0 when
// none does or its mode has no timings.
uint32_t refresh_at(x11::Connection& c, int x, int y) {
    Display* d = c.display();
    if (!d) return 0;
    int eb = 0, erb = 0;
    if (!XRRQueryExtension(d, &eb, &erb)) return 0;
    // Drops any error recorded earlier, so the check after the request below tests only that
    // request.
    x11::take_error();
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, c.root());
    if (!res || x11::take_error()) {
        if (res) XRRFreeScreenResources(res);
        return 0;
    }
    uint32_t hz = 0;
    // Stops at the first CRTC at (x, y) whose mode gives a rate. A CRTC whose mode yields 0 leaves
    // hz at 0, so the search goes on.
    for (int i = 0; i < res->ncrtc && !hz; ++i) {
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, res->crtcs[i]);
        if (!crtc || x11::take_error()) {
            if (crtc) XRRFreeCrtcInfo(crtc);
            continue;
        }
        // A CRTC is matched by its top-left corner alone. When several CRTCs share that origin,
        // the first with a usable mode wins.
        if (crtc->mode != None && crtc->x == x && crtc->y == y) {
            for (int m = 0; m < res->nmode; ++m) {
                const XRRModeInfo& mi = res->modes[m];
                if (mi.id != crtc->mode) continue;
                hz = mode_refresh_hz(mi.dotClock, mi.hTotal, mi.vTotal, mi.modeFlags & RR_Interlace,
                                     mi.modeFlags & RR_DoubleScan);
                break;
            }
        }
        XRRFreeCrtcInfo(crtc);
    }
    XRRFreeScreenResources(res);
    return hz;
}

EdgeRect to_screen(const x11::XRect& r) {
    // Right and bottom edges are summed in 64 bits before narrowing. For example, x 1920 and width
    // 2560 give a right edge of 4480.
    return EdgeRect{r.x, r.y, static_cast<int32_t>(int64_t{r.x} + r.width),
                      static_cast<int32_t>(int64_t{r.y} + r.height)};
}

class PidfdWatch : public ProcessWatch {
public:
    explicit PidfdWatch(int fd) : fd_(fd) {}
    ~PidfdWatch() override { close(fd_); }
    // The descriptor turns readable once the process has ended.
    bool alive() override {
        // With a zero timeout this only checks. Zero ready descriptors means the process still
        // runs; a poll error (-1) reads as gone.
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, 0);
        return r == 0;
    }

private:
    int fd_;
};

class KillWatch : public ProcessWatch {
public:
    explicit KillWatch(pid_t pid) : pid_(pid) {}
    // EPERM means the process exists under another user, so it counts as alive. Any other failure
    // reads as gone.
    bool alive() override { return kill(pid_, 0) == 0 || errno == EPERM; }

private:
    pid_t pid_;
};

}  // namespace

uint32_t mode_refresh_hz(uint64_t dot_clock, uint32_t h_total, uint32_t v_total, bool interlace, bool double_scan) {
    // Example: a dot clock of 148500000 with totals 2200 × 1125 gives 60 Hz. The same mode
    // interlaced gives 120, and double-scanned gives 30.
    if (!dot_clock || !h_total || !v_total) return 0;
    double v = static_cast<double>(v_total);
    if (double_scan) v *= 2;
    if (interlace) v /= 2;
    double hz = static_cast<double>(dot_clock) / (static_cast<double>(h_total) * v);
    // NaN, infinities and rates above 100000 are rejected before rounding and narrowing to 32
    // bits.
    if (!std::isfinite(hz) || hz < 0 || hz > 100000) return 0;
    return static_cast<uint32_t>(std::lround(hz));
}

X11GameProbe::X11GameProbe() : conn_(std::make_unique<x11::Connection>("game detection")) {}

X11GameProbe::~X11GameProbe() = default;

GameWindowReading X11GameProbe::read() {
    GameWindowReading r;
    Display* d = conn_->get();
    if (!d) return r;
    x11::Connection& c = *conn_;
    // A reopened connection carries none of the old selections, so both are made again below.
    if (c.fresh()) {
        root_selected_ = false;
        watched_ = 0;
    }
    if (!root_selected_) {
        // Property changes on the root bring _NET_ACTIVE_WINDOW switches to wait_for_change().
        XSelectInput(d, c.root(), PropertyChangeMask);
        root_selected_ = true;
    }

    std::optional<Window> active = c.window_prop(c.root(), c.atom("_NET_ACTIVE_WINDOW"));
    // Called even with 0, so the selection on the previous window is dropped when nothing is
    // active.
    watch(active ? *active : 0);
    if (!active || !*active) return r;
    Window w = *active;
    r.exists = true;
    r.window = w;
    if (auto pid = x11::window_pid(c, w)) r.pid = *pid;

    std::vector<Atom> state = x11::atoms_of(c, w, "_NET_WM_STATE");
    r.minimized = x11::has_atom(state, c.atom("_NET_WM_STATE_HIDDEN"));
    r.fullscreen_state = x11::has_atom(state, c.atom("_NET_WM_STATE_FULLSCREEN"));
    r.visible = x11::viewable(c, w);
    // The costlier lookups below run only for a viewable, unminimized window of another process
    // with a known pid.
    if (!r.visible || r.minimized || r.pid <= 0 || r.pid == static_cast<long>(getpid())) return r;

    // Both fields start null, so the frees below release only what Xlib filled in.
    XClassHint hint{nullptr, nullptr};
    x11::take_error();
    if (XGetClassHint(d, w, &hint) && !x11::take_error() && hint.res_class) r.class_name = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    std::vector<Atom> types = x11::atoms_of(c, w, "_NET_WM_WINDOW_TYPE");
    // A desktop or dock window ends the reading here, with shell_type set.
    r.shell_type = x11::has_atom(types, c.atom("_NET_WM_WINDOW_TYPE_DESKTOP")) ||
                   x11::has_atom(types, c.atom("_NET_WM_WINDOW_TYPE_DOCK"));
    if (r.shell_type) return r;

    r.stem = window_process_name(r.pid);
    if (!r.stem) return r;

    std::optional<x11::XRect> rect = x11::frame_rect(c, w);
    std::vector<x11::XRect> mons = x11::monitors(c);
    // Without a frame rectangle an all-zero one is used. It overlaps nothing, so nearest_monitor()
    // picks the monitor closest to (0, 0).
    x11::XRect probe = rect ? *rect : x11::XRect{};
    int idx = x11::nearest_monitor(mons, probe);
    // -1 comes back only for an empty monitor list.
    if (idx < 0) return r;
    const x11::XRect& m = mons[static_cast<size_t>(idx)];
    r.monitor = to_screen(m);
    if (rect) r.window_rect = to_screen(*rect);
    // The rate is looked up by the monitor's origin, not by the window's position.
    r.refresh_hz = refresh_at(c, m.x, m.y);
    return r;
}

void X11GameProbe::watch(unsigned long active) {
    Display* d = conn_->display();
    // The same window again costs no requests, so a steady foreground adds no traffic.
    if (!d || active == watched_) return;
    x11::take_error();
    // Our own connection's mask only: other clients' selections stay.
    if (watched_) XSelectInput(d, watched_, NoEventMask);
    if (active) XSelectInput(d, active, PropertyChangeMask | StructureNotifyMask);
    watched_ = active;
    // A window that went away in between is no error of ours.
    (void)x11::take_error();
}

bool X11GameProbe::wait_for_change(std::chrono::milliseconds max, int wake_fd) {
    Display* d = conn_->display();
    // Nothing is listened to before the first reading.
    if (!d || !root_selected_) return false;
    // Returns true whatever ended the wait (a relevant event, the timeout or the wake descriptor).
    // The caller reads again to learn what changed.
    x11::wait_for_foreground_event(*conn_, max, wake_fd);
    return true;
}

std::unique_ptr<ProcessWatch> open_process_watch(uint32_t pid) {
    // Zero and ids that do not fit a positive pid_t are refused.
    if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return nullptr;
#ifdef SYS_pidfd_open
    long fd = syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    // The watch owns the descriptor and closes it when destroyed.
    if (fd >= 0) return std::make_unique<PidfdWatch>(static_cast<int>(fd));
    // ESRCH means the process is already gone, so no watch is made. Any other pidfd_open failure
    // falls back to kill().
    if (errno == ESRCH) return nullptr;
#endif
    return std::make_unique<KillWatch>(static_cast<pid_t>(pid));
}

}  // namespace dz
