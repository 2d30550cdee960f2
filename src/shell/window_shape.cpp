#include "shell/window_shape.h"

#include <cmath>

namespace dz {

namespace {
// Far beyond any screen; keeps the conversion to int defined.
constexpr double kCoordLimit = 1 << 24;
}  // namespace

std::vector<PixelRect> covered_pixels(const std::vector<Rect>& rects) {
    std::vector<PixelRect> out;
    out.reserve(rects.size());
    for (const Rect& r : rects) {
        if (!(r.w > 0) || !(r.h > 0)) continue;
        double left = std::floor(r.x), top = std::floor(r.y);
        double right = std::ceil(r.x + r.w), bottom = std::ceil(r.y + r.h);
        bool bounded = true;
        for (double v : {left, top, right, bottom})
            if (!(std::fabs(v) <= kCoordLimit)) bounded = false;
        if (!bounded) continue;
        out.push_back(PixelRect{int(left), int(top), int(right - left), int(bottom - top)});
    }
    return out;
}

std::optional<std::vector<PixelRect>> bounding_shape(bool composited, const std::vector<Rect>& input_rects) {
    if (composited) return std::nullopt;
    return covered_pixels(input_rects);
}

}  // namespace dz
