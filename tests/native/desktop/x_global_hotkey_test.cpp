// The X11 hotkey on the test session's display: a grab another client
// holds is refused without harm, a held key with repeats is one press, and
// releasing the grab lets another client take it.

#include "platform/linux/x_global_hotkey.h"

#include <gtest/gtest.h>

#include "x_typing_lock.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

namespace dz {
namespace {

struct XHotkeyTest : ::testing::Test {
    std::unique_ptr<test::XTypingLock> lock;
    Display* typist = nullptr;  // the "user", typing through XTest
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        lock = std::make_unique<test::XTypingLock>();
        typist = XOpenDisplay(nullptr);
        ASSERT_NE(typist, nullptr);
        test::XTypingLock::wait_for_free_keyboard(typist);
    }
    void TearDown() override {
        if (typist) XCloseDisplay(typist);
    }
    void key(KeySym s, bool down) {
        XTestFakeKeyEvent(typist, XKeysymToKeycode(typist, s), down, CurrentTime);
        XSync(typist, False);
    }
    // Presses until `want` arrived, a bounded number of waits.
    int presses_until(GlobalHotkey& h, int want) {
        int got = 0;
        for (int i = 0; i < 200 && got < want; ++i) got += h.wait(-1, 20);
        return got;
    }
};

TEST_F(XHotkeyTest, HeldKeyWithRepeatsIsOnePressAndASecondClientIsRefused) {
    auto a = open_x_global_hotkey();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->grab(kModAlt, 88));

    auto b = open_x_global_hotkey();
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->grab(kModAlt, 88));  // BadAccess: held by a
    EXPECT_TRUE(b->alive());

    key(XK_Alt_L, true);
    key(XK_x, true);
    key(XK_x, true);  // a repeat: the key is already down
    key(XK_x, true);
    key(XK_x, false);
    key(XK_Alt_L, false);
    key(XK_Alt_L, true);
    key(XK_x, true);
    key(XK_x, false);
    key(XK_Alt_L, false);
    EXPECT_EQ(presses_until(*a, 2), 2);
    EXPECT_EQ(a->wait(-1, 50), 0);  // nothing more came

    a->ungrab();
    EXPECT_TRUE(b->grab(kModAlt, 88));
    b->ungrab();
}

TEST_F(XHotkeyTest, OtherCombinationsAreNotPresses) {
    auto a = open_x_global_hotkey();
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->grab(kModAlt, 88));
    key(XK_x, true);  // X alone
    key(XK_x, false);
    key(XK_Control_L, true);
    key(XK_Alt_L, true);
    key(XK_x, true);  // Ctrl+Alt+X
    key(XK_x, false);
    key(XK_Alt_L, false);
    key(XK_Control_L, false);
    key(XK_Alt_L, true);
    key(XK_x, true);
    key(XK_x, false);
    key(XK_Alt_L, false);
    EXPECT_EQ(presses_until(*a, 1), 1);
    EXPECT_EQ(a->wait(-1, 50), 0);
    a->ungrab();
}

}  // namespace
}  // namespace dz
