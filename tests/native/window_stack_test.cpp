// Which windows above the morvek count as covering the pill's centre.

#include "platform/window_stack.h"

#include <gtest/gtest.h>

#include <functional>

namespace dz {
namespace {

// This is a baseline that covers the whole 1920×1080 screen, is viewable and titled, and keeps
// every other flag at its default. Each case changes one field.
StackedWindow browser() {
    StackedWindow w;
    w.viewable = true;
    w.titled = true;
    w.rect = ScreenRect{0, 0, 1920, 1080};
    return w;
}

TEST(CoversPoint, Table) {
    // The rectangles are read as x, y, width, height: {960,0,10,20} has its left edge at x 960 and
    // counts, {0,0,960,1080} ends at x 960 and does not, and {900,0,100,19} ends at y 19 and does
    // not.
    const ScreenPoint centre{960, 19};
    struct Case {
        const char* what;
        std::function<void(StackedWindow&)> change;
        bool covers;
    } cases[] = {
        {"a maximised, titled window of another program", [](StackedWindow&) {}, true},
        {"the same window minimised", [](StackedWindow& w) { w.minimized = true; }, false},
        {"not shown", [](StackedWindow& w) { w.viewable = false; }, false},
        {"of this program", [](StackedWindow& w) { w.own_process = true; }, false},
        {"a click-through overlay", [](StackedWindow& w) { w.click_through = true; }, false},
        {"without a title", [](StackedWindow& w) { w.titled = false; }, false},
        {"on another desktop", [](StackedWindow& w) { w.other_desktop = true; }, false},
        {"whose rectangle cannot be read", [](StackedWindow& w) { w.rect.reset(); }, false},
        {"covering only the pill's edge", [](StackedWindow& w) { w.rect = ScreenRect{0, 0, 960, 1080}; }, false},
        {"its left edge on the centre", [](StackedWindow& w) { w.rect = ScreenRect{960, 0, 10, 20}; }, true},
        {"its bottom edge on the centre", [](StackedWindow& w) { w.rect = ScreenRect{900, 0, 100, 19}; }, false},
    };
    for (const Case& c : cases) {
        StackedWindow w = browser();
        // Each case starts from a fresh baseline, so one case's change never carries into the
        // next.
        c.change(w);
        EXPECT_EQ(covers_point({w}, centre), c.covers) << c.what;
    }
    // An empty stack covers nothing.
    EXPECT_FALSE(covers_point({}, centre));
    StackedWindow hidden = browser();
    hidden.viewable = false;
    // A window that does not count is skipped, not an end to the walk, so a covering window later
    // in the list still makes the point covered.
    EXPECT_TRUE(covers_point({hidden, browser()}, centre)) << "any window in the walk";
}

}  // namespace
}  // namespace dz
