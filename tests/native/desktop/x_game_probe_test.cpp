// The game probe on the test session's display: after a reading, a wait for
// the foreground to change sleeps while nothing changes, and another window
// becoming active, the active one going full screen, or a post to the
// wake-up ends it.

#include "platform/linux/x11_game_probe.h"
#include "util/wake_signal.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;

struct XGameProbeTest : ::testing::Test {
    Display* user = nullptr;  // another client: owns the windows, asks the window manager
    Window a = 0, b = 0;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr);
        a = window(100);
        b = window(500);
        ASSERT_TRUE(activate(a)) << "the window manager did not make the window active";
    }
    void TearDown() override {
        if (!user) return;
        XDestroyWindow(user, a);
        XDestroyWindow(user, b);
        XCloseDisplay(user);
    }
    Window window(int x) {
        Window w = XCreateSimpleWindow(user, DefaultRootWindow(user), x, 100, 300, 200, 0, 0, 0);
        XMapWindow(user, w);
        XSync(user, False);
        return w;
    }
    Window active() {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        Window w = 0;
        if (XGetWindowProperty(user, DefaultRootWindow(user), XInternAtom(user, "_NET_ACTIVE_WINDOW", False), 0, 1,
                               False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
            data && n == 1)
            w = *reinterpret_cast<Window*>(data);
        if (data) XFree(data);
        return w;
    }
    void ask(Window w, const char* message, long l0, long l1) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(user, message, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = l0;
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[3] = 2;  // _NET_WM_STATE: from a pager, always honoured
        XSendEvent(user, DefaultRootWindow(user), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
        XSync(user, False);
    }
    // Write what the window manager writes when it activates a window or
    // makes one full screen, so the change does not wait on its policies
    // (metacity may move the focus while it settles the test's windows).
    void set_active(Window w) {
        XChangeProperty(user, DefaultRootWindow(user), XInternAtom(user, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&w), 1);
        XSync(user, False);
    }
    void set_fullscreen(Window w) {
        Atom full = XInternAtom(user, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(user, w, XInternAtom(user, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&full), 1);
        XSync(user, False);
    }
    // Asks until the window manager made it active (it may not manage the
    // window yet); false after 10 s.
    bool activate(Window w) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            ask(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime);  // 2: a pager's request, always honoured
            for (int i = 0; i < 10; ++i) {
                if (active() == w) return true;
                std::this_thread::sleep_for(20ms);
            }
        }
        return false;
    }
    // A probe that has read the foreground once, so it listens.
    std::unique_ptr<X11GameProbe> probe() {
        auto p = std::make_unique<X11GameProbe>();
        EXPECT_NE(p->read().window, 0u);
        return p;
    }
    // Whether a wait of `d` lasted to its end.
    static bool lasts(X11GameProbe& p, std::chrono::milliseconds d) {
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_TRUE(p.wait_for_change(d, -1));
        return std::chrono::steady_clock::now() - t0 >= d - 100ms;
    }
    // The window manager may still be settling the new windows: what it
    // changes ends the first waits. True once a wait rested.
    static bool settle(X11GameProbe& p) {
        for (int i = 0; i < 20; ++i)
            if (lasts(p, 500ms)) return true;
        return false;
    }
    // Runs a wait of 20 s on another thread; true when the poke ended it
    // within 10 s.
    static bool ends_early(X11GameProbe& p, int wake_fd, const std::function<void()>& poke) {
        const auto t0 = std::chrono::steady_clock::now();
        auto waiting = std::async(std::launch::async, [&] { return p.wait_for_change(20s, wake_fd); });
        poke();
        const bool waited = waiting.get();
        return waited && std::chrono::steady_clock::now() - t0 < 10s;
    }
};

TEST_F(XGameProbeTest, AStillForegroundKeepsTheWaitToItsEnd) {
    auto p = probe();
    EXPECT_TRUE(settle(*p)) << "the wait never rested";
    EXPECT_TRUE(lasts(*p, 1500ms)) << "it returned without a change";
}

TEST_F(XGameProbeTest, AnotherWindowBecomingActiveEndsAWait) {
    auto p = probe();
    ASSERT_TRUE(settle(*p));
    const Window other = p->read().window == b ? a : b;
    EXPECT_TRUE(ends_early(*p, -1, [&] { set_active(other); }));
}

TEST_F(XGameProbeTest, TheActiveWindowGoingFullScreenEndsAWait) {
    auto p = probe();
    ASSERT_TRUE(settle(*p));
    // The window the probe listens to is the one it read last.
    const Window w = p->read().window;
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(ends_early(*p, -1, [&] { set_fullscreen(w); }));
}

TEST_F(XGameProbeTest, AWakeUpEndsAWait) {
    auto p = probe();
    WakeSignal wake;
    EXPECT_TRUE(ends_early(*p, wake.fd(), [&] { wake.notify(); }));
}

}  // namespace
}  // namespace dz
