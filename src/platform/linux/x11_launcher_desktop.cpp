/*
 * Answers the launcher's desktop questions over one X connection. Each public method holds the
 * mutex for all its X work, so callers on several threads never interleave requests on the shared
 * Display. monitor_at() asks the scale callback before taking the lock, then clips the XRandR
 * monitor under the point to the root's _NET_WORKAREA. active_window_class() returns the active
 * window's WM_CLASS class, cut to 63 characters.
 */
#include "platform/linux/x11_launcher_desktop.h"

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace dz {

namespace {

// At most 63 characters (scalar values), as the launcher's log keeps them.
std::string cut63(const std::string& s) {
    // Counts UTF-8 lead bytes, that is, every byte not of the form 10xxxxxx. The 64th lead byte
    // marks the cut, so a multi-byte character is never split. For example, 70 ASCII letters keep
    // the first 63.
    size_t count = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == 63) return s.substr(0, i);
            ++count;
        }
    }
    return s;
}

}  // namespace

X11LauncherDesktop::X11LauncherDesktop(std::function<double()> scale)
    : conn_(std::make_unique<x11::Connection>("launcher")), scale_(std::move(scale)) {}

X11LauncherDesktop::~X11LauncherDesktop() = default;

std::optional<CursorPoint> X11LauncherDesktop::cursor_position() {
    std::lock_guard<std::mutex> lk(mutex_);
    Display* d = conn_->get();
    if (!d) return std::nullopt;
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    x11::take_error();
    // Only the root-relative pair (rx, ry) is used. The window-relative position and the button
    // mask are ignored.
    if (!XQueryPointer(d, conn_->root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask) || x11::take_error())
        return std::nullopt;
    return CursorPoint{double(rx), double(ry)};
}

std::optional<WorkArea> X11LauncherDesktop::monitor_at(int x, int y) {
    // The toolkit's answer may wait for the main thread: asked before the lock.
    double scale = scale_ ? scale_() : 1.0;
    // A zero, negative or NaN scale falls back to 1.0; the negated comparison also catches NaN.
    if (!(scale > 0)) scale = 1.0;
    std::lock_guard<std::mutex> lk(mutex_);
    if (!conn_->get()) return std::nullopt;
    for (const x11::XRect& m : x11::monitors(*conn_)) {
        // Bounds are half-open: with a monitor at 0 of width 1920, x 1920 belongs to the next
        // monitor.
        if (x < m.x || y < m.y || x >= m.x + m.width || y >= m.y + m.height) continue;
        WorkArea area{m.x, m.y, m.width, m.height, scale};
        // The desktop's work area spans every monitor; its part on this one.
        auto wa = conn_->cardinals(conn_->root(), conn_->atom("_NET_WORKAREA"), XA_CARDINAL, 4);
        if (wa && wa->size() >= 4) {
            // Only the first four values are read. For example, monitor 0,0 1920×1080 with work
            // area 0,32 3840×1048 gives 0,32 1920×1048.
            const long wx = long((*wa)[0]), wy = long((*wa)[1]);
            const long wr = wx + long((*wa)[2]), wb = wy + long((*wa)[3]);
            const long l = std::max<long>(m.x, wx), t = std::max<long>(m.y, wy);
            const long r = std::min<long>(m.x + m.width, wr), b = std::min<long>(m.y + m.height, wb);
            // An empty intersection keeps the whole monitor as the area.
            if (r > l && b > t) area = WorkArea{int(l), int(t), int(r - l), int(b - t), area.scale};
        }
        return area;
    }
    // Reached when no monitor contains the point.
    return std::nullopt;
}

std::optional<WindowSize> X11LauncherDesktop::outer_size(uint64_t window) {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!conn_->get() || !window) return std::nullopt;
    auto r = x11::frame_rect(*conn_, Window(window));
    // A zero or negative size counts as no answer.
    if (!r || r->width <= 0 || r->height <= 0) return std::nullopt;
    return WindowSize{r->width, r->height};
}

uint64_t X11LauncherDesktop::active_window() {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!conn_->get()) return 0;
    auto w = conn_->window_prop(conn_->root(), conn_->atom("_NET_ACTIVE_WINDOW"));
    // Returns 0 when the property is missing or names no window.
    return w ? uint64_t(*w) : 0;
}

std::string X11LauncherDesktop::active_window_class() {
    std::lock_guard<std::mutex> lk(mutex_);
    Display* d = conn_->get();
    if (!d) return {};
    auto w = conn_->window_prop(conn_->root(), conn_->atom("_NET_ACTIVE_WINDOW"));
    std::string cls;
    if (w && *w) {
        XClassHint hint{};
        x11::take_error();
        if (XGetClassHint(d, *w, &hint) && !x11::take_error() && hint.res_class) cls = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    // Returns empty when there is no active window or no class hint.
    return cut63(cls);
}

}  // namespace dz
