// The keyboard hook's X11 host on the test session's display: the
// shortcut's key reaches the hook and is kept from the focused window when
// the hook swallows it, handed on when it passes it; the program's own
// injected keys are marked as ours; record mode takes every key; the
// neutral key reaches the focused window before a fired shortcut's Win
// release; keys held from record mode keep their releases; no grab of ours
// leaves the keyboard frozen or is lost unnoticed.

#include "core/clock.h"
#include "desktop/keyboard_hook.h"
#include "platform/linux/x_keyboard_hook.h"

#include <gtest/gtest.h>

#include "platform/linux/x11_connection.h"  // before Xlib

#include "x_typing_lock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <memory>
#include <vector>

namespace dz {
namespace {

Display* g_typist = nullptr;
XErrorHandler g_previous_handler = nullptr;

// The typist's errors are ignored; every other display's go on to the
// handlers before, so the host still learns of its own.
int ignore_x_error(Display* d, XErrorEvent* e) {
    if (d == g_typist || !g_previous_handler) return 0;
    return g_previous_handler(d, e);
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
        x11::install_error_handlers();
        if (XErrorHandler before = XSetErrorHandler(ignore_x_error); before != ignore_x_error)
            g_previous_handler = before;
        typist = XOpenDisplay(nullptr);
        ASSERT_NE(typist, nullptr);
        g_typist = typist;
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
    void focus_witness() { focus(witness); }
    void focus(Window w) {
        for (int i = 0; i < 500; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(typist, w, &a) && a.map_state == IsViewable) break;
            usleep(10000);
        }
        for (int i = 0; i < 500; ++i) {
            XSetInputFocus(typist, w, RevertToParent, CurrentTime);
            XSync(typist, False);
            Window f;
            int r;
            XGetInputFocus(typist, &f, &r);
            if (f == w) return;
            usleep(10000);
        }
    }
    // Pumps with `proc` until `done` holds (bounded).
    void pump_while_not(const std::function<bool()>& done, const HookProc& proc) {
        for (int i = 0; i < 200 && !done(); ++i) host->pump(-1, 20, proc);
    }
    bool saw(uint32_t vk, bool down, bool ours = false) {
        return std::any_of(seen.begin(), seen.end(),
                           [&](const HookKeyEvent& e) { return e.vk == vk && e.down == down && e.ours == ours; });
    }
    // Takes the keyboard for record mode; a menu of another test may hold
    // it for a moment.
    bool take_keyboard(const HookProc& proc) {
        for (int i = 0; i < 500; ++i) {
            if (host->set_recording(true)) return true;
            host->pump(-1, 10, proc);
        }
        return false;
    }
    struct Seen {
        int type;
        unsigned keycode;
    };
    // Key presses and releases the witness window received so far, in order.
    std::vector<Seen> witness_log;
    void read_witness() {
        XSync(typist, False);
        while (XPending(typist)) {
            XEvent ev;
            XNextEvent(typist, &ev);
            if (ev.type == KeyPress || ev.type == KeyRelease) witness_log.push_back({ev.type, ev.xkey.keycode});
        }
    }
    unsigned code(KeySym s) { return XKeysymToKeycode(typist, s); }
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

// The hook's real procedure with the program's real key input.
struct RealEnv : KeyboardHookEnv {
    KeyInput& input;
    std::vector<uint32_t> posted;
    explicit RealEnv(KeyInput& in) : input(in) {}
    ModifierMask current_modifier_mask() override { return input.current_modifier_mask(); }
    bool foreground_over_app() override { return false; }
    void post(uint32_t message, uint64_t, int64_t) override { posted.push_back(message); }
    void inject_neutral_key() override { dz::inject_neutral_key(input); }
};

TEST_F(XHookTest, TheNeutralKeyReachesTheFocusedWindowBeforeTheWinRelease) {
    focus_witness();
    auto input = open_x_key_input();
    ASSERT_TRUE(input);
    LauncherShortcutState st;
    st.enabled = true;
    st.mask = kModWin;
    st.vk = 32;
    RealEnv env(*input);
    const HookProc proc = [&](const HookKeyEvent& e) {
        seen.push_back(e);
        return keyboard_hook_proc(st, e, now_ms(), env);
    };
    ASSERT_TRUE(host->install(kModWin, 32));
    // Each key waits for the hook to have seen the last, as a person's would.
    key(XK_Super_L, true);
    pump_while_not([&] { return saw(91, true); }, proc);
    key(XK_space, true);
    pump_while_not([&] { return saw(32, true); }, proc);
    key(XK_space, false);
    pump_while_not([&] { return saw(32, false); }, proc);
    key(XK_Super_L, false);
    pump_while_not([&] { return saw(91, false) && saw(NEUTRAL_VK, false, true); }, proc);
    ASSERT_EQ(std::count(env.posted.begin(), env.posted.end(), SHORTCUT_FIRED), 1);

    read_witness();
    const unsigned super_kc = code(XK_Super_L), space_kc = code(XK_space);
    auto at = [&](int type, auto pred) {
        for (size_t i = 0; i < witness_log.size(); ++i)
            if (witness_log[i].type == type && pred(witness_log[i].keycode)) return int(i);
        return -1;
    };
    const int super_up = at(KeyRelease, [&](unsigned k) { return k == super_kc; });
    const int neutral_down = at(KeyPress, [&](unsigned k) { return k != super_kc && k != space_kc; });
    const int neutral_up = at(KeyRelease, [&](unsigned k) { return k != super_kc && k != space_kc; });
    ASSERT_GE(super_up, 0);
    ASSERT_GE(neutral_down, 0);
    EXPECT_LT(neutral_down, neutral_up);
    EXPECT_LT(neutral_up, super_up);
    EXPECT_EQ(at(KeyPress, [&](unsigned k) { return k == space_kc; }), -1);
    EXPECT_EQ(at(KeyRelease, [&](unsigned k) { return k == space_kc; }), -1);
}

TEST_F(XHookTest, KeysHeldFromRecordModeKeepTheirReleasesFromTheFocusedWindow) {
    focus_witness();
    auto input = open_x_key_input();
    ASSERT_TRUE(input);
    LauncherShortcutState st;
    st.enabled = true;
    st.recording = true;
    st.record_started_ms = now_ms() - 1000;
    RealEnv env(*input);
    const HookProc proc = [&](const HookKeyEvent& e) {
        seen.push_back(e);
        return keyboard_hook_proc(st, e, now_ms(), env);
    };
    ASSERT_TRUE(host->install(kModWin, 32));
    ASSERT_TRUE(take_keyboard(proc));
    key(XK_Control_L, true);
    key(XK_k, true);
    pump_while_not([&] { return saw(75, true); }, proc);
    ASSERT_FALSE(st.recording.load());  // Ctrl+K recorded
    host->set_recording(false);         // as the shortcut thread does then
    key(XK_k, false);
    key(XK_Control_L, false);
    pump_while_not([&] { return saw(75, false) && saw(162, false); }, proc);
    // The keyboard is given back once they are up.
    key(XK_a, true);
    key(XK_a, false);
    for (int i = 0; i < 200; ++i) {
        host->pump(-1, 10, proc);
        read_witness();
        if (std::any_of(witness_log.begin(), witness_log.end(),
                        [&](const Seen& e) { return e.type == KeyRelease && e.keycode == code(XK_a); }))
            break;
    }
    std::vector<unsigned> released;
    for (const Seen& e : witness_log)
        if (e.type == KeyRelease) released.push_back(e.keycode);
    EXPECT_EQ(released, std::vector<unsigned>{code(XK_a)});
}

TEST_F(XHookTest, AKeyboardGrabDroppedWithItsWindowIsNoticed) {
    Window asker = XCreateSimpleWindow(typist, DefaultRootWindow(typist), 80, 80, 50, 50, 0, 0, 0);
    XMapRaised(typist, asker);
    XSync(typist, False);
    focus(asker);
    ASSERT_TRUE(host->install(kModWin, 32));
    ASSERT_TRUE(take_keyboard(pass_all));
    // The server lets go of the keyboard grab with the window, silently.
    XDestroyWindow(typist, asker);
    XSync(typist, False);
    focus_witness();
    host->pump(-1, 20, pass_all);
    // Record mode is still wanted: the keyboard is taken again, and a key
    // typed now reaches the hook, not the window.
    key(XK_k, true);
    key(XK_k, false);
    pump_until(2, pass_all);
    host->set_recording(false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].vk, 75u);
    EXPECT_TRUE(witness_presses().empty());
}

TEST_F(XHookTest, AShortcutKeyHeldIntoRecordModeLeavesNoFrozenKeyboard) {
    focus_witness();
    ASSERT_TRUE(host->install(kModWin, 32));
    key(XK_Super_L, true);
    key(XK_space, true);
    pump_while_not([&] { return saw(32, true); }, [&](const HookKeyEvent& e) {
        seen.push_back(e);
        return swallow_space(e);
    });
    // Record mode starts while the shortcut's key is held: its grab becomes
    // the keyboard grab, and the key's release comes under that one.
    const HookProc record = [&](const HookKeyEvent& e) {
        seen.push_back(e);
        return HookVerdict::Swallow;
    };
    ASSERT_TRUE(take_keyboard(record));
    key(XK_space, false);
    key(XK_Super_L, false);
    pump_while_not([&] { return saw(32, false) && saw(91, false); }, record);
    host->set_recording(false);
    // The shortcut again, then a key for the window.
    seen.clear();
    const HookProc fire = [&](const HookKeyEvent& e) {
        seen.push_back(e);
        return swallow_space(e);
    };
    key(XK_Super_L, true);
    key(XK_space, true);
    key(XK_space, false);
    key(XK_Super_L, false);
    key(XK_a, true);
    key(XK_a, false);
    std::vector<KeySym> got;
    for (int i = 0; i < 200; ++i) {
        host->pump(-1, 10, fire);
        auto more = witness_presses();
        got.insert(got.end(), more.begin(), more.end());
        if (std::count(got.begin(), got.end(), XK_a)) break;
    }
    EXPECT_EQ(std::count(got.begin(), got.end(), XK_a), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), XK_space), 0);
}

}  // namespace
}  // namespace dz
