#pragma once
// The morvek window's live areas: the bounds a page's hot rectangles must
// keep, the input shape made from them, and the page's collapse request.

#include "core/app.h"
#include "core/shell_api.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace dz {

// A page means a handful of rectangles; more than this is refused whole.
inline constexpr size_t kMaxHotRects = 64;
// Every value of a hot rectangle lies within this many physical pixels of
// main's corner (X11 coordinates are 16-bit); anything further is refused.
inline constexpr double kHotCoordLimit = 32767.0;

// Why these rectangles cannot be stored, or none when they can.
std::optional<std::string> hot_rects_problem(const std::vector<Rect>& rects);

// Whether the point lies in the rectangle widened by `tolerance` on every
// side: left and top edges inside, right and bottom edges outside.
inline bool hot_rect_contains(const Rect& r, double px, double py, double tolerance = 0) {
    return r.x - tolerance <= px && px < r.x + r.w + tolerance && r.y - tolerance <= py &&
           py < r.y + r.h + tolerance;
}

// The window's input shape in logical pixels: each physical rectangle
// divided by the scale and rounded outward to whole pixels, so no live
// fraction of a pixel is lost. Empty rectangles are left out.
std::vector<Rect> input_shape_rects(const std::vector<Rect>& physical, double scale);

// Asks the page to collapse: `collapse_morvek` to every window, then the
// page's collapse routine called directly in main. Errors are ignored.
void collapse_morvek_window(App& app);

// main lost the focus: the page collapses.
void main_focus_lost(App& app);

}  // namespace dz
