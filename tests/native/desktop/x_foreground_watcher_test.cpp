// The foreground watcher over the real probe on the test session's display:
// with nothing changing it rests, and a changed screen wakes it.

#include "desktop/foreground_watcher.h"
#include "desktop_fixture.h"
#include "platform/linux/x11_foreground_probe.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace dz {
namespace {

using namespace std::chrono_literals;

// Counts the watcher's readings; once told to stop, the next reading ends
// the watcher's thread.
class CountingForegroundProbe : public X11ForegroundProbe {
public:
    using X11ForegroundProbe::X11ForegroundProbe;
    struct Stop {};
    std::atomic<int> readings{0};
    std::atomic<bool> stop{false};
    ActiveWindowInfo read() override {
        if (stop.load()) throw Stop{};
        ++readings;
        return X11ForegroundProbe::read();
    }
};

struct ForegroundWatcherOnX : test::DesktopTest {
    Display* user = nullptr;  // another client: owns the windows
    Window main = 0, other = 0;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        test::DesktopTest::SetUp();
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr);
        main = window(100);
        other = window(500);
        // Written as the window manager writes it, so it does not wait on
        // its focus policy.
        XChangeProperty(user, DefaultRootWindow(user), XInternAtom(user, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(&other), 1);
        XSync(user, False);
    }
    void TearDown() override {
        if (user) {
            XDestroyWindow(user, main);
            XDestroyWindow(user, other);
            XCloseDisplay(user);
        }
        test::DesktopTest::TearDown();
    }
    Window window(int x) {
        Window w = XCreateSimpleWindow(user, DefaultRootWindow(user), x, 100, 300, 200, 0, 0, 0);
        XMapWindow(user, w);
        XSync(user, False);
        return w;
    }
    // What a screen that changed size sends to the root's listeners.
    void screen_changed() {
        XEvent ev{};
        ev.xconfigure.type = ConfigureNotify;
        ev.xconfigure.event = DefaultRootWindow(user);
        ev.xconfigure.window = DefaultRootWindow(user);
        ev.xconfigure.width = 1920;
        ev.xconfigure.height = 1080;
        XSendEvent(user, DefaultRootWindow(user), False, StructureNotifyMask, &ev);
        XSync(user, False);
    }
};

TEST_F(ForegroundWatcherOnX, ItRestsUntilTheScreenChanges) {
    Window m = main;
    CountingForegroundProbe probe([m] { return std::optional<unsigned long>(m); });
    std::thread watcher([&] {
        try {
            watch_foreground(app, probe);
        } catch (const CountingForegroundProbe::Stop&) {
        }
    });
    // The window manager may still be settling the new windows: wait for a
    // second with no reading (at most 15 s).
    int last = -1;
    for (int i = 0; i < 15 && probe.readings.load() != last; ++i) {
        last = probe.readings.load();
        std::this_thread::sleep_for(1s);
    }
    EXPECT_GT(probe.readings.load(), 0);
    // Four still seconds: at most one reading (a watcher that looks every
    // 2 s reads twice or more).
    const int rested = probe.readings.load();
    std::this_thread::sleep_for(4s);
    EXPECT_LE(probe.readings.load() - rested, 1);
    // A changed screen wakes it; the reading it takes ends the thread.
    probe.stop = true;
    screen_changed();
    auto ended = std::async(std::launch::async, [&] { watcher.join(); });
    if (ended.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the changed screen did not wake the watcher";
        std::abort();  // the thread would outlive the test
    }
}

}  // namespace
}  // namespace dz
