#pragma once
// Pixel arithmetic that never overflows: window positions and sizes come
// from the screen and the pages, and end as 32-bit signed integers.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dz {

inline int clamp_i32(int64_t v) {
    return static_cast<int>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Truncates toward zero and saturates; NaN is 0.
inline int trunc_sat(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int>(v);
}

// Rounds halves away from zero and saturates; NaN is 0.
inline int round_sat(double v) { return std::isnan(v) ? 0 : trunc_sat(std::round(v)); }

inline int add_sat(int a, int b) { return clamp_i32(static_cast<int64_t>(a) + b); }

}  // namespace dz
