// The popup-menu probe on the test session's display: once watching, a wait
// sleeps while no top-level window changes, and a menu mapped by another
// client, or a post to the wake-up, ends it.

#include "platform/linux/x11_popup_menus.h"
#include "util/wake_signal.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

namespace dz {
namespace {

using namespace std::chrono_literals;

struct XPopupMenusTest : ::testing::Test {
    Display* user = nullptr;  // another client: maps the menu
    Window menu = 0;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr);
        XSetWindowAttributes attrs{};
        attrs.override_redirect = True;
        menu = XCreateWindow(user, DefaultRootWindow(user), 200, 200, 180, 240, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect, &attrs);
        Atom type = XInternAtom(user, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        XChangeProperty(user, menu, XInternAtom(user, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&type), 1);
        XSync(user, False);
    }
    void TearDown() override {
        if (!user) return;
        XDestroyWindow(user, menu);
        XCloseDisplay(user);
    }
    // Runs a wait of 20 s on another thread; true when the poke ended it
    // within 10 s.
    static bool ends_early(X11PopupMenus& p, int wake_fd, const std::function<void()>& poke) {
        const auto t0 = std::chrono::steady_clock::now();
        auto waiting = std::async(std::launch::async, [&] { return p.wait_for_change(20s, wake_fd); });
        poke();
        const bool waited = waiting.get();
        return waited && std::chrono::steady_clock::now() - t0 < 10s;
    }
};

TEST_F(XPopupMenusTest, AWaitRestsUntilAMenuIsMapped) {
    X11PopupMenus p;
    ASSERT_TRUE(p.popups());  // watching from here on
    // Other clients of the session may still be settling: what they change
    // ends the first waits. Then nothing changes.
    auto lasts = [&](std::chrono::milliseconds d) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(p.wait_for_change(d, -1));
        const bool full = std::chrono::steady_clock::now() - t0 >= d - 100ms;
        (void)p.popups();  // takes what ended it
        return full;
    };
    int early = 0;
    while (!lasts(500ms) && early < 20) ++early;
    EXPECT_LT(early, 20) << "the wait never rested";
    EXPECT_TRUE(lasts(1500ms)) << "it returned without a change";

    EXPECT_TRUE(ends_early(p, -1, [&] {
        XMapWindow(user, menu);
        XSync(user, False);
    }));
    auto shown = p.popups();
    ASSERT_TRUE(shown);
    bool found = false;
    for (const auto& w : *shown) found = found || (w.menu_type && w.width == 180 && w.height == 240);
    EXPECT_TRUE(found);
}

TEST_F(XPopupMenusTest, AWakeUpEndsAWait) {
    X11PopupMenus p;
    ASSERT_TRUE(p.popups());
    WakeSignal wake;
    EXPECT_TRUE(ends_early(p, wake.fd(), [&] { wake.notify(); }));
}

TEST_F(XPopupMenusTest, APausedProbeDoesNotWait) {
    X11PopupMenus p;
    ASSERT_TRUE(p.popups());
    p.pause();
    EXPECT_FALSE(p.wait_for_change(600s, -1));
}

}  // namespace
}  // namespace dz
