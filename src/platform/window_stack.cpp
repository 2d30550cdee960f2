/*
 * Answers true at the first window that passes every filter and whose half-open rectangle holds
 * the point.
 */
#include "platform/window_stack.h"

namespace dz {

bool covers_point(const std::vector<StackedWindow>& above, ScreenPoint p) {
    for (const StackedWindow& w : above) {
        if (!w.viewable || w.minimized || w.own_process || w.click_through || !w.titled || w.other_desktop) continue;
        if (!w.rect) continue;
        const ScreenRect& r = *w.rect;
        // Sums in long long so x plus width cannot overflow int.
        long long right = static_cast<long long>(r.x) + r.width, bottom = static_cast<long long>(r.y) + r.height;
        if (r.x <= p.x && p.x < right && r.y <= p.y && p.y < bottom) return true;
    }
    return false;
}

}  // namespace dz
