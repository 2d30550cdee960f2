/*
 * Computes the shrunk size and averages source pixels into boxes while rows stream in. The
 * constructor fixes each output column's source span once, and start_out_row picks the source rows
 * of the current output row. add_row adds each row into per-column sums; on the last source row of
 * a box it writes the means and moves to the next output row.
 */
#include "platform/image_shrink.h"

#include <algorithm>
#include <cmath>

namespace dz {

ShrunkSize shrunk_size(uint32_t width, uint32_t height, uint32_t max_side) {
    if (width <= max_side && height <= max_side) return {width, height};
    // Example: 4000×3000 with max_side 1000 gives f = 0.25 and a size of 1000×750.
    const double f = double(max_side) / double(std::max(width, height));
    auto side = [f](uint32_t v) { return uint32_t(std::max(1.0, std::round(double(v) * f))); };
    return {side(width), side(height)};
}

RowShrinker::RowShrinker(uint32_t width, uint32_t height, uint32_t max_side) : width_(width), height_(height) {
    const ShrunkSize s = shrunk_size(width, height, max_side);
    out_.width = s.width;
    out_.height = s.height;
    out_.rgba.resize(size_t(s.width) * s.height * 4);
    x0_.resize(s.width);
    x1_.resize(s.width);
    for (uint64_t x = 0; x < s.width; ++x) {
        // Spans come from integer division: width 5 into 2 columns gives [0,2) and [2,5). The max
        // with x0+1 keeps each span at least one column wide.
        const uint64_t x0 = x * width / s.width;
        x0_[x] = uint32_t(x0);
        x1_[x] = uint32_t(std::min<uint64_t>(width, std::max(x0 + 1, (x + 1) * width / s.width)));
    }
    sums_.assign(size_t(s.width) * 4, 0);
    start_out_row();
}

void RowShrinker::start_out_row() {
    if (out_row_ >= out_.height) return;
    const uint64_t y = out_row_, h = out_.height;
    y0_ = uint32_t(y * height_ / h);
    // Rows follow the same rule as the columns, clamped to the source height.
    y1_ = uint32_t(std::min<uint64_t>(height_, std::max<uint64_t>(y0_ + 1, (y + 1) * height_ / h)));
}

void RowShrinker::add_row(const uint8_t* rgba) {
    if (row_ >= height_) return;
    // A shrunk side is never longer than the source side, so the boxes cover
    // the source exactly and each row belongs to one output row.
    if (row_ >= y0_ && row_ < y1_) {
        for (size_t x = 0; x < x0_.size(); ++x) {
            uint64_t* sum = &sums_[x * 4];
            for (const uint8_t* px = rgba + size_t(x0_[x]) * 4; px < rgba + size_t(x1_[x]) * 4; px += 4)
                for (int c = 0; c < 4; ++c) sum[c] += px[c];
        }
    }
    ++row_;
    // Only the source row that closes the current box writes output; rows after the last output
    // row are counted and nothing more.
    if (row_ != y1_ || out_row_ >= out_.height) return;
    uint8_t* dst = out_.rgba.data() + size_t(out_row_) * out_.width * 4;
    for (size_t x = 0; x < x0_.size(); ++x) {
        // n counts the box's pixels and is never zero, because every span is at least one wide.
        const uint64_t n = uint64_t(x1_[x] - x0_[x]) * (y1_ - y0_);
        for (int c = 0; c < 4; ++c) dst[x * 4 + c] = uint8_t(sums_[x * 4 + c] / n);
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    ++out_row_;
    start_out_row();
}

}  // namespace dz
