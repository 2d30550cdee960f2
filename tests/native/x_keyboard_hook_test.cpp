// The keyboard hook's X11 host on the test session's display: the
// shortcut's key reaches the hook and is kept from the focused window when
// the hook swallows it, handed on when it passes it; the program's own
// injected keys are marked as ours; record mode takes every key.

#include "desktop/keyboard_hook.h"
#include "platform/linux/x_keyboard_hook.h"

#include <gtest/gtest.h>

#include "x_typing_lock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <vector>

namespace dz {
namespace {

int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

struct XHookTest : ::testing::Test {
    std::unique_ptr<test::XTypingLock> lock;
    Display* typist = nullptr;
    Window witness = 0;  // a focused window of "another application"
    std::unique_ptr<KeyboardHookHost> host;
    std::vector<HookKeyEvent> seen;

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        lock = std::make_unique<test::XTypingLock>();
        // A focus request before the window manager has shown the window
        // fails; the loop below asks again.
        XSetErrorHandler(ignore_x_error);
        typist = XOpenDisplay(nullptr);
        ASSERT_NE(typist, nullptr);
        test::XTypingLock::wait_for_free_keyboard(typist);
        witness = XCreateSimpleWindow(typist, DefaultRootWindow(typist), 10, 10, 50, 50, 0, 0, 0);
        XSelectInput(typist, witness, KeyPressMask | KeyReleaseMask | ExposureMask);
        XMapRaised(typist, witness);
        XSync(typist, False);
        host = open_x_keyboard_hook();
        ASSERT_TRUE(host);
    }
    void TearDown() override {
        host.reset();
        if (typist) XCloseDisplay(typist);
    }
    void focus_witness() {
        for (int i = 0; i < 500; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(typist, witness, &a) && a.map_state == IsViewable) break;
            usleep(10000);
        }
        for (int i = 0; i < 500; ++i) {
            XSetInputFocus(typist, witness, RevertToParent, CurrentTime);
            XSync(typist, False);
            Window f;
            int r;
            XGetInputFocus(typist, &f, &r);
            if (f == witness) return;
            usleep(10000);
        }
    }
    void key(KeySym s, bool down) {
        XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, s), down, CurrentTime);
        XSync(typist, False);
    }
    // Pumps until `n` events were seen (bounded), with `verdict` for each.
    void pump_until(size_t n, HookVerdict (*verdict)(const HookKeyEvent&)) {
        for (int i = 0; i < 200 && seen.size() < n; ++i)
            host->pump(-1, 20, [&](const HookKeyEvent& e) {
                seen.push_back(e);
                return verdict(e);
            });
    }
    // Key presses the witness window received.
    std::vector<KeySym> witness_presses() {
        std::vector<KeySym> out;
        XSync(typist, False);
        while (XPending(typist)) {
            XEvent ev;
            XNextEvent(typist, &ev);
            if (ev.type == KeyPress) out.push_back(XLookupKeysym(&ev.xkey, 0));
        }
        return out;
    }
};

HookVerdict swallow_space(const HookKeyEvent& e) {
    return e.vk == 32 ? HookVerdict::Swallow : HookVerdict::Pass;
}
HookVerdict pass_all(const HookKeyEvent&) {
    return HookVerdict::Pass;
}

TEST_F(XHookTest, ASwallowedShortcutNeverReachesTheFocusedWindow) {
    focus_witness();
    ASSERT_TRUE(host->install(kModCtrl, 32));
    key(XK_Control_L, true);
    key(XK_space, true);
    key(XK_space, false);
    key(XK_Control_L, false);
    key(XK_a, true);
    key(XK_a, false);
    pump_until(6, swallow_space);
    ASSERT_GE(seen.size(), 6u);
    EXPECT_EQ(seen[0].vk, 162u);
    EXPECT_TRUE(seen[0].down);
    EXPECT_EQ(seen[1].vk, 32u);
    EXPECT_TRUE(seen[1].down);
    EXPECT_FALSE(seen[1].ours);
    EXPECT_EQ(seen[2].vk, 32u);
    EXPECT_FALSE(seen[2].down);
    EXPECT_EQ(seen[4].vk, 65u);
    auto got = witness_presses();
    EXPECT_EQ(std::count(got.begin(), got.end(), XK_space), 0);
    EXPECT_EQ(std::count(got.begin(), got.end(), XK_a), 1);
}

TEST_F(XHookTest, APassedShortcutIsHandedToTheFocusedWindow) {
    focus_witness();
    ASSERT_TRUE(host->install(kModCtrl, 32));
    key(XK_Control_L, true);
    key(XK_space, true);
    key(XK_space, false);
    key(XK_Control_L, false);
    // The replayed press's release goes to the window alone.
    pump_until(3, pass_all);
    auto got = witness_presses();
    EXPECT_EQ(std::count(got.begin(), got.end(), XK_space), 1);
}

TEST_F(XHookTest, KeysTheProgramInjectsAreMarkedAsOurs) {
    ASSERT_TRUE(host->install(kModCtrl, 32));
    auto input = open_x_key_input();
    ASSERT_TRUE(input);
    inject_neutral_key(*input);
    key(XK_b, true);  // the user's, through the same XTest device
    key(XK_b, false);
    pump_until(4, pass_all);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].vk, NEUTRAL_VK);
    EXPECT_TRUE(seen[0].ours);
    EXPECT_TRUE(seen[1].ours);
    EXPECT_FALSE(seen[2].ours);
    EXPECT_FALSE(seen[3].ours);
}

TEST_F(XHookTest, RecordModeTakesEveryKey) {
    focus_witness();
    ASSERT_TRUE(host->install(kModCtrl, 32));
    // A menu of another test may hold the keyboard for a moment.
    bool taken = false;
    for (int i = 0; i < 500 && !taken; ++i) {
        taken = host->set_recording(true);
        if (!taken) host->pump(-1, 10, pass_all);
    }
    ASSERT_TRUE(taken);
    key(XK_Shift_L, true);
    key(XK_k, true);
    key(XK_k, false);
    key(XK_Shift_L, false);
    pump_until(4, pass_all);
    host->set_recording(false);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].vk, 160u);
    EXPECT_EQ(seen[1].vk, 75u);
    EXPECT_TRUE(witness_presses().empty());
    // Given back afterwards.
    focus_witness();
    key(XK_k, true);
    key(XK_k, false);
    auto got = witness_presses();
    for (int i = 0; i < 100 && got.empty(); ++i) got = witness_presses();
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace dz
