#pragma once
// Shrinking a picture row by row: each output pixel is the mean of a box of
// source pixels, so a large picture can be shrunk while it is decoded and is
// never held whole.

#include "platform/clipboard_access.h"

#include <cstdint>
#include <vector>

namespace dz {

struct ShrunkSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The size of a `width`×`height` picture whose longer side is brought down to
// `max_side` (each side rounded, at least 1); unchanged when both sides fit.
ShrunkSize shrunk_size(uint32_t width, uint32_t height, uint32_t max_side);

// Takes the source rows top to bottom and averages each box of pixels, every
// channel alike (alpha is not premultiplied), quotients truncated.
class RowShrinker {
public:
    RowShrinker(uint32_t width, uint32_t height, uint32_t max_side);

    // The next source row: `width` RGBA8 pixels. Rows past the last are ignored.
    void add_row(const uint8_t* rgba);
    bool complete() const { return row_ == height_; }
    // The shrunk picture; whole once every source row was added.
    RgbaImage take() { return std::move(out_); }

private:
    void start_out_row();

    uint32_t width_, height_;
    RgbaImage out_;
    std::vector<uint32_t> x0_, x1_;  // each output column's source columns [x0, x1)
    std::vector<uint64_t> sums_;     // the current output row's channel sums
    uint32_t row_ = 0;               // source rows taken
    uint32_t out_row_ = 0;
    uint32_t y0_ = 0, y1_ = 0;       // the current output row's source rows [y0, y1)
};

}  // namespace dz
