#pragma once
// The X shapes of a window: the area that takes input and, where nothing
// blends transparent pixels, the area shown at all.

#include "core/shell_api.h"

#include <optional>
#include <vector>

namespace dz {

struct PixelRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelRect&) const = default;
};

// The whole pixels the rectangles touch, each rounded outward; empty and
// unbounded ones are left out.
std::vector<PixelRect> covered_pixels(const std::vector<Rect>& rects);

// The pixels of rounded boxes: straight sides rounded outward as above;
// along a corner's arc, the pixels whose centres lie inside it. Rows of equal
// span are joined, so a box gives one rectangle plus one per corner row.
// Each radius is held to half the shorter side.
std::vector<PixelRect> rounded_pixels(const std::vector<RoundedRect>& rects);

// The bounding shape of a window cut to its input rectangles. With a
// compositor the transparent pixels are blended and the window keeps its
// whole area (nullopt); without one they would show as solid black and hide
// what lies below, so only the rectangles are kept (none: nothing shown).
std::optional<std::vector<PixelRect>> bounding_shape(bool composited, const std::vector<Rect>& input_rects);

// The same for a window cut to the rounded boxes its page draws.
std::optional<std::vector<PixelRect>> drawn_shape(bool composited, const std::vector<RoundedRect>& drawn);

}  // namespace dz
