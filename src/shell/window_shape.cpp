#include "shell/window_shape.h"

#include <algorithm>
#include <array>
#include <optional>
#include <cmath>

namespace dz {

namespace {
// Far beyond any screen; keeps the conversion to int defined.
constexpr double kCoordLimit = 1 << 24;

bool bounded(std::initializer_list<double> values) {
    for (double v : values)
        if (!(std::fabs(v) <= kCoordLimit)) return false;
    return true;
}

// Appends the row [left, right) x [y, y + 1), growing the last rectangle
// when it ends just above with the same span.
void add_row(std::vector<PixelRect>& out, size_t first_of_box, int y, int left, int right) {
    if (right <= left) return;
    if (out.size() > first_of_box) {
        PixelRect& last = out.back();
        if (last.x == left && last.width == right - left && last.y + last.height == y) {
            ++last.height;
            return;
        }
    }
    out.push_back(PixelRect{left, y, right - left, 1});
}
}  // namespace

std::vector<PixelRect> covered_pixels(const std::vector<Rect>& rects) {
    std::vector<PixelRect> out;
    out.reserve(rects.size());
    for (const Rect& r : rects) {
        if (!(r.w > 0) || !(r.h > 0)) continue;
        double left = std::floor(r.x), top = std::floor(r.y);
        double right = std::ceil(r.x + r.w), bottom = std::ceil(r.y + r.h);
        if (!bounded({left, top, right, bottom})) continue;
        out.push_back(PixelRect{int(left), int(top), int(right - left), int(bottom - top)});
    }
    return out;
}

std::vector<PixelRect> rounded_pixels(const std::vector<RoundedRect>& rects) {
    std::vector<PixelRect> out;
    for (const RoundedRect& rr : rects) {
        const Rect& r = rr.rect;
        if (!(r.w > 0) || !(r.h > 0)) continue;
        double left = std::floor(r.x), top = std::floor(r.y);
        double right = std::ceil(r.x + r.w), bottom = std::ceil(r.y + r.h);
        if (!bounded({left, top, right, bottom})) continue;
        std::array<double, 4> radius{};
        for (size_t i = 0; i < 4; ++i)
            radius[i] = std::isfinite(rr.radii[i]) ? std::clamp(rr.radii[i], 0.0, std::min(r.w, r.h) / 2) : 0.0;
        // How far the corner's arc sits in from the side on a row whose
        // centre lies `dy` from the arc's centre; none outside the corner.
        auto inset = [](double radius, double dy) -> std::optional<double> {
            if (radius == 0 || dy <= 0) return 0.0;
            if (dy >= radius) return std::nullopt;
            return radius - std::sqrt(radius * radius - dy * dy);
        };
        size_t first = out.size();
        for (int y = int(top); y < int(bottom); ++y) {
            double centre = y + 0.5;
            auto tl = inset(radius[0], r.y + radius[0] - centre);
            auto tr = inset(radius[1], r.y + radius[1] - centre);
            auto br = inset(radius[2], centre - (r.y + r.h - radius[2]));
            auto bl = inset(radius[3], centre - (r.y + r.h - radius[3]));
            if (!tl || !tr || !br || !bl) continue;
            double in_left = std::max(*tl, *bl), in_right = std::max(*tr, *br);
            if (in_left == 0 && in_right == 0) {
                add_row(out, first, y, int(left), int(right));
                continue;
            }
            // Straight sides keep every pixel they touch; along an arc, the
            // pixels whose centres lie inside it.
            int from = in_left == 0 ? int(left) : int(std::ceil(r.x + in_left - 0.5));
            int to = in_right == 0 ? int(right) : int(std::ceil(r.x + r.w - in_right - 0.5));
            add_row(out, first, y, from, to);
        }
    }
    return out;
}

std::optional<std::vector<PixelRect>> bounding_shape(bool composited, const std::vector<Rect>& input_rects) {
    if (composited) return std::nullopt;
    return covered_pixels(input_rects);
}

std::optional<std::vector<PixelRect>> drawn_shape(bool composited, const std::vector<RoundedRect>& drawn) {
    if (composited) return std::nullopt;
    return rounded_pixels(drawn);
}

}  // namespace dz
