/*
 * Checks the page's hot rectangles, converts them to the window's input shape, and sends collapse
 * requests to the morvek page.
 */
#include "desktop/main_window.h"

#include <cmath>

namespace dz {

// Returns the first problem found as text; an empty list passes.
std::optional<std::string> hot_rects_problem(const std::vector<Rect>& rects) {
    if (rects.size() > kMaxHotRects)
        return "more than " + std::to_string(kMaxHotRects) + " rectangles";
    for (size_t i = 0; i < rects.size(); ++i) {
        const Rect& r = rects[i];
        for (double v : {r.x, r.y, r.w, r.h}) {
            if (!std::isfinite(v)) return "element " + std::to_string(i) + " has a value that is not finite";
            if (std::fabs(v) > kHotCoordLimit)
                return "element " + std::to_string(i) + " lies far outside the screen";
        }
    }
    return std::nullopt;
}

std::vector<Rect> input_shape_rects(const std::vector<Rect>& physical, double scale) {
    // A zero, negative, NaN or infinite scale falls back to 1.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
    std::vector<Rect> out;
    out.reserve(physical.size());
    for (const Rect& r : physical) {
        if (!(r.w > 0) || !(r.h > 0)) continue;
        // Edges round outward so the shape covers the whole rectangle. At scale 1.5, x 10 and w 20
        // give left floor(6.67) = 6 and right ceil(20) = 20, so the width is 14.
        double left = std::floor(r.x / scale), top = std::floor(r.y / scale);
        double right = std::ceil((r.x + r.w) / scale), bottom = std::ceil((r.y + r.h) / scale);
        out.push_back(Rect{left, top, right - left, bottom - top});
    }
    return out;
}

void collapse_morvek_window(App& app) {
    app.shell.emit("collapse_morvek", Json(nullptr));
    // The event reaches every listener, and the guarded script call reaches main directly.
    // main_focus_lost only emits the event.
    if (app.shell.window_exists("main"))
        (void)app.shell.eval("main", "window.__collapseMorvek && window.__collapseMorvek()");
}

void main_focus_lost(App& app) { app.shell.emit("collapse_morvek", Json(nullptr)); }

}  // namespace dz
