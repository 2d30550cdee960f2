/*
 * Reads the monotonic clock for present timestamps and decides when drawing damage ends a frame.
 */
#include "platform/frame_capture.h"

#include <ctime>

namespace dz {

int64_t qpc_now() {
    timespec t{};
    if (clock_gettime(CLOCK_MONOTONIC, &t) != 0) return 0;
    // Microseconds: 2 s plus 500,000 ns gives 2,000,500; leftover nanoseconds below a microsecond
    // are dropped.
    return static_cast<int64_t>(t.tv_sec) * 1'000'000 + t.tv_nsec / 1000;
}

bool damage_reaches_bottom(int y, int height, int drawable_height) {
    if (drawable_height <= 0 || height <= 0) return false;
    // Summed in 64 bits so a large y plus height cannot overflow int.
    return static_cast<int64_t>(y) + height >= drawable_height;
}

}  // namespace dz
