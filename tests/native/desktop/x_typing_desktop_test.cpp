// The typing desktop on the test session's display: a tracker at rest sleeps
// in wait_for_input, and a key or a button pressed by another client, or a
// post to the wake-up, ends that sleep; once the reads have taken the
// events, the next wait sleeps again.

#include "platform/linux/x_typing_desktop.h"
#include "util/wake_signal.h"

#include <gtest/gtest.h>

#include "x_typing_lock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>

namespace dz {
namespace {

using namespace std::chrono_literals;

struct XTypingDesktopTest : ::testing::Test {
    Display* user = nullptr;  // another client: presses keys and buttons
    std::unique_ptr<test::XTypingLock> lock;
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        lock = std::make_unique<test::XTypingLock>();
        user = XOpenDisplay(nullptr);
        ASSERT_NE(user, nullptr);
        test::XTypingLock::wait_for_free_keyboard(user);
    }
    void TearDown() override {
        if (user) XCloseDisplay(user);
    }
    // Runs a long wait on another thread; true when it ended within a bound
    // far beyond any wake-up, false when only its own time limit could have
    // ended it.
    static bool ends_early(TypingDesktop& d, int wake_fd, const std::function<void()>& poke) {
        auto waiting = std::async(std::launch::async, [&] { return d.wait_for_input(600s, wake_fd); });
        poke();
        if (waiting.wait_for(30s) != std::future_status::ready) {
            std::abort();  // the wait would outlive the test
        }
        return waiting.get();
    }
    // Both reads of a tick, in the tracker's order.
    static std::bitset<256> read(TypingDesktop& d) {
        d.pointer();
        return d.keys_down();
    }
    // Presses or releases A and reads until the keymap shows it.
    void press_a(TypingDesktop& d, bool down) {
        XTestFakeKeyEvent(user, XKeysymToKeycode(user, XK_a), down, CurrentTime);
        XSync(user, False);
        for (int i = 0; i < 100 && read(d)[65] != down; ++i) ASSERT_TRUE(d.wait_for_input(100ms, -1));
        ASSERT_EQ(read(d)[65], down);
    }
};

TEST_F(XTypingDesktopTest, AKeyOrAClickFromAnotherClientEndsARestingWait) {
    const KeyCode a = XKeysymToKeycode(user, XK_a);
    ASSERT_NE(a, 0);
    struct Case {
        const char* name;
        std::function<void(bool)> press;  // true: down, false: up
    };
    const std::vector<Case> cases = {
        {"a key", [&](bool down) { XTestFakeKeyEvent(user, a, down, CurrentTime); }},
        {"the left button", [&](bool down) { XTestFakeButtonEvent(user, 1, down, CurrentTime); }},
    };
    for (const Case& c : cases) {
        auto d = open_x_typing_desktop(nullptr);
        ASSERT_TRUE(d) << c.name;
        read(*d);
        // The selection was made when the desktop was opened: a press that
        // lands before the wait starts still ends it.
        EXPECT_TRUE(ends_early(*d, -1, [&] {
            c.press(true);
            XSync(user, False);
        })) << c.name;
        read(*d);
        EXPECT_TRUE(ends_early(*d, -1, [&] {
            c.press(false);
            XSync(user, False);
        })) << c.name;
        read(*d);
    }
}

TEST_F(XTypingDesktopTest, TheKeyThatEndedTheWaitReadsAsHeld) {
    const KeyCode a = XKeysymToKeycode(user, XK_a);
    auto d = open_x_typing_desktop(nullptr);
    ASSERT_TRUE(d);
    read(*d);
    ASSERT_TRUE(ends_early(*d, -1, [&] {
        XTestFakeKeyEvent(user, a, True, CurrentTime);
        XSync(user, False);
    }));
    EXPECT_TRUE(read(*d)[65]);
    press_a(*d, false);
}

TEST_F(XTypingDesktopTest, AWakeUpEndsARestingWait) {
    auto d = open_x_typing_desktop(nullptr);
    ASSERT_TRUE(d);
    read(*d);
    WakeSignal wake;
    EXPECT_TRUE(ends_early(*d, wake.fd(), [&] { wake.notify(); }));
}

TEST_F(XTypingDesktopTest, OnceTheReadsTookTheEventsTheNextWaitSleeps) {
    auto d = open_x_typing_desktop(nullptr);
    ASSERT_TRUE(d);
    press_a(*d, true);
    press_a(*d, false);
    // The release came before the keymap that showed it; this tick takes it.
    read(*d);
    // A wait that returned at once would make the tracker spin.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(d->wait_for_input(300ms, -1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
}

}  // namespace
}  // namespace dz
