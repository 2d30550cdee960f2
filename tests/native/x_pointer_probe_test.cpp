// The pointer probe on the test session's display: a tracker at rest sleeps
// in wait_for_change, and a pointer moved by another client, or a post to
// the wake-up, ends that sleep.

#include "platform/linux/x11_pointer_probe.h"
#include "util/wake_signal.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace dz {
namespace {

using namespace std::chrono_literals;

struct XPointerProbeTest : ::testing::Test {
    Display* user = nullptr;  // another client: owns the window, moves the pointer
    Window win = 0;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr);
        win = XCreateSimpleWindow(user, DefaultRootWindow(user), 100, 100, 300, 60, 0, 0, 0);
        XMapWindow(user, win);
        XSync(user, False);
    }
    void TearDown() override {
        if (!user) return;
        XDestroyWindow(user, win);
        XCloseDisplay(user);
    }
    std::unique_ptr<X11PointerProbe> probe() {
        Window w = win;
        auto p = std::make_unique<X11PointerProbe>([w] { return std::optional<unsigned long>(w); }, [] { return 1.0; });
        // The first reading attaches to the window.
        for (int i = 0; i < 100 && !p->sample(); ++i) XSync(user, False);
        return p;
    }
    // Runs a long wait on another thread; true when it ended within a
    // bound far beyond any wake-up, false when only its own time limit
    // could have ended it.
    static bool ends_early(X11PointerProbe& p, int wake_fd, const std::function<void()>& poke) {
        auto waiting = std::async(std::launch::async, [&] { return p.wait_for_change(600s, wake_fd); });
        poke();
        if (waiting.wait_for(30s) != std::future_status::ready) {
            std::abort();  // the wait would outlive the test
        }
        return waiting.get();
    }
};

TEST_F(XPointerProbeTest, PointerMotionEndsARestingWait) {
    auto p = probe();
    ASSERT_TRUE(p->sample());
    int x = 400;
    EXPECT_TRUE(ends_early(*p, -1, [&] {
        // Keep moving until the waiter has heard one: its selection may land
        // after the first motion.
        for (int i = 0; i < 50; ++i) {
            XTestFakeMotionEvent(user, -1, x, 300, CurrentTime);
            x = x == 400 ? 401 : 400;
            XSync(user, False);
            std::this_thread::sleep_for(20ms);
        }
    }));
    // The queued motion is taken off by the next reading.
    EXPECT_TRUE(p->sample());
}

TEST_F(XPointerProbeTest, AWakeUpEndsARestingWait) {
    auto p = probe();
    WakeSignal wake;
    EXPECT_TRUE(ends_early(*p, wake.fd(), [&] { wake.notify(); }));
}

TEST(WakeSignal, APostMadeBeforeTheWaitIsKeptAndTakenOnce) {
    WakeSignal w;
    ASSERT_GE(w.fd(), 0);
    w.notify();
    w.notify();
    EXPECT_TRUE(w.wait(0ms));
    EXPECT_FALSE(w.wait(0ms));  // both posts were taken by the one wait
    w.notify();
    w.drain();
    EXPECT_FALSE(w.wait(0ms));
}

}  // namespace
}  // namespace dz
