/*
 * Lower-cases text by first repairing it to valid UTF-8. It then maps each scalar through a sorted
 * table of runs, handles ASCII directly, and writes U+0130 out as its two-scalar lowering.
 */
#include "util/unicode_lower.h"

#include "util/utf8_text.h"

#include <algorithm>
#include <cstdint>

namespace dz {

namespace {

struct Run {
    uint32_t first, last;
    int32_t delta;
    uint32_t step;
};

constexpr Run kRuns[] = {
#include "util/unicode_lower_table.inc"
};

char32_t lower_scalar(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    auto it = std::upper_bound(std::begin(kRuns), std::end(kRuns), uint32_t(c),
                               [](uint32_t v, const Run& r) { return v < r.first; });
    if (it == std::begin(kRuns)) return c;
    const Run& r = *(it - 1);
    // A run covers every step-th scalar from first to last. For example, first 10, last 16, step
    // 2, delta 1 maps 12 to 13 and leaves 13 unchanged.
    if (c > r.last || (c - r.first) % r.step != 0) return c;
    return char32_t(int32_t(c) + r.delta);
}

}  // namespace

std::string unicode_lower(std::string_view text) {
    std::string valid = lossy_utf8(text);
    std::string out;
    out.reserve(valid.size());
    size_t i = 0;
    while (i < valid.size()) {
        char32_t c = next_scalar(valid, i);
        if (c == 0x130) {  // the one character whose lower case is two
            out += "i\xCC\x87";
            continue;
        }
        append_utf8(out, lower_scalar(c));
    }
    return out;
}

}  // namespace dz
