// The pointer probe on the test session's display: a tracker at rest sleeps
// in wait_for_change, and a pointer moved by another client, or a post to
// the wake-up, ends that sleep.

#include "desktop/cursor_tracker.h"
#include "desktop_fixture.h"
#include "platform/linux/x11_pointer_probe.h"
#include "util/wake_signal.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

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

// Counts the tracker's readings; once told to stop, the next reading ends
// the tracker's thread.
class CountingPointerProbe : public X11PointerProbe {
public:
    using X11PointerProbe::X11PointerProbe;
    struct Stop {};
    std::atomic<int> readings{0};
    std::atomic<bool> stop{false};
    std::optional<PointerSample> sample() override {
        if (stop.load()) throw Stop{};
        ++readings;
        return X11PointerProbe::sample();
    }
};

struct CursorTrackerOnX : test::DesktopTest {
    Display* user = nullptr;
    Window win = 0;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        test::DesktopTest::SetUp();
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr);
        win = XCreateSimpleWindow(user, DefaultRootWindow(user), 100, 100, 300, 60, 0, 0, 0);
        XMapWindow(user, win);
        // The pointer stands still, away from the window.
        XTestFakeMotionEvent(user, -1, 900, 700, CurrentTime);
        XSync(user, False);
    }
    void TearDown() override {
        if (user) {
            XDestroyWindow(user, win);
            XCloseDisplay(user);
        }
        test::DesktopTest::TearDown();
    }
};

TEST_F(CursorTrackerOnX, AtRestTheTrackerReadsThePointerOnlyWhenItMoves) {
    Window w = win;
    CountingPointerProbe probe([w] { return std::optional<unsigned long>(w); }, [] { return 1.0; });
    std::thread tracker([&] {
        try {
            track_cursor(app, probe);
        } catch (const CountingPointerProbe::Stop&) {
        }
    });
    // The collapse timer runs out 300 ms after the first reading; then the
    // tracker rests. Wait for a second with no reading (at most 15 s: a
    // busy machine may be slow to get there).
    int last = -1;
    for (int i = 0; i < 15 && probe.readings.load() != last; ++i) {
        last = probe.readings.load();
        std::this_thread::sleep_for(1s);
    }
    const int rested = probe.readings.load();
    EXPECT_GT(rested, 0);
    // Three seconds of a still pointer: no reading at all (a tracker that
    // looks every second reads three times).
    std::this_thread::sleep_for(3s);
    EXPECT_LE(probe.readings.load() - rested, 1);
    // A move wakes it at once; the reading it takes ends the thread.
    probe.stop = true;
    auto ended = std::async(std::launch::async, [&] { tracker.join(); });
    int x = 400;
    for (int i = 0; i < 500 && ended.wait_for(20ms) != std::future_status::ready; ++i) {
        XTestFakeMotionEvent(user, -1, x, 300, CurrentTime);
        XSync(user, False);
        x = x == 400 ? 401 : 400;
    }
    if (ended.wait_for(0ms) != std::future_status::ready) {
        ADD_FAILURE() << "the pointer's move did not wake the tracker";
        std::abort();  // the thread would outlive the test
    }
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
