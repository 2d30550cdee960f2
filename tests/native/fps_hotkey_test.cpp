// The game-mode hotkey thread: it registers the stored combination, takes a
// new one without a restart, ignores a text that does not parse, and turns
// presses into a request or the HUD's panel.

#include "game/fps_hotkey.h"

#include "game/game_state.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace dz {
namespace {

// State shared between the test thread and the hotkey thread, guarded by `m`. `calls` keeps every
// grab and ungrab in order, `presses` counts presses not yet handed to the thread, and `refuse`
// makes each grab fail.
struct Log {
    std::mutex m;
    std::vector<std::string> calls;
    int presses = 0;
    bool refuse = false;
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lk(m);
        return calls;
    }
};

// Records each grab as "grab <mods> <vk>" in decimal so the tests can compare exact call
// sequences. For example, 12 is kModAlt|kModShift and 70 is 0x46, the values the first test checks
// after "Alt+Shift+F".
struct FakeHotkey : GlobalHotkey {
    Log& log;
    explicit FakeHotkey(Log& l) : log(l) {}
    bool grab(ModifierMask mods, uint32_t vk) override {
        std::lock_guard<std::mutex> lk(log.m);
        log.calls.push_back("grab " + std::to_string(mods) + " " + std::to_string(vk));
        return !log.refuse;
    }
    void ungrab() override {
        std::lock_guard<std::mutex> lk(log.m);
        log.calls.push_back("ungrab");
    }
    // Blocks on the wake descriptor for at most 5 ms so the thread's loop keeps turning. It then
    // hands over the pending presses and zeroes the count, so each press is delivered once. The
    // timeout argument is ignored.
    int wait(int wake_fd, int) override {
        pollfd p{wake_fd, POLLIN, 0};
        poll(&p, 1, 5);
        std::lock_guard<std::mutex> lk(log.m);
        int n = log.presses;
        log.presses = 0;
        return n;
    }
    // Always alive, so the thread never sees its backend fail and never has to rebuild it.
    bool alive() override { return true; }
};

// Polls up to 2000 times, 5 ms apart (about ten seconds), and returns true as soon as `fn` holds.
template <typename Fn>
bool eventually(Fn fn) {
    for (int i = 0; i < 2000; ++i) {
        if (fn()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct FpsHotkeyTest : test::DesktopTest {
    Log log;
    std::atomic<bool> running{true};
    std::thread thread;

    // Clears the stored shortcut and the game flags so no value left by another test reaches this
    // one.
    void SetUp() override {
        DesktopTest::SetUp();
        reset_fps_hotkey_for_test();
        reset_game_state_for_test();
    }
    // The factory builds each FakeHotkey on the same Log, and the thread runs until `running` is
    // cleared. start() waits for a non-zero thread id so a later apply_fps_shortcut reaches a
    // running thread.
    void start() {
        thread = std::thread([this] {
            run_fps_hotkey_thread(
                app, [this] { return std::unique_ptr<GlobalHotkey>(std::make_unique<FakeHotkey>(log)); },
                [this] { return running.load(); }, 10);
        });
        ASSERT_TRUE(eventually([] { return fps_hotkey_thread_id() != 0; }));
    }
    // `running` is cleared before the join so the loop can exit. The join comes before the resets
    // because the thread reads that state. joinable() covers a test that already joined.
    void TearDown() override {
        running = false;
        if (thread.joinable()) thread.join();
        reset_fps_hotkey_for_test();
        reset_game_state_for_test();
        DesktopTest::TearDown();
    }
    // Compares the whole sequence, so an extra call or a different order fails. It polls because
    // the thread records calls asynchronously.
    bool calls_are(std::vector<std::string> want) {
        return eventually([&] { return log.snapshot() == want; });
    }
    void press() {
        std::lock_guard<std::mutex> lk(log.m);
        ++log.presses;
    }
};

TEST_F(FpsHotkeyTest, RegistersTheStoredCombinationAndFollowsChanges) {
    apply_fps_shortcut("Ctrl+Alt+G");  // before the thread: only stored
    start();
    // Only the combination stored before start is grabbed once the thread runs.
    ASSERT_TRUE(calls_are({"grab 6 71"}));
    apply_fps_shortcut("Alt+Shift+F");
    // A change releases the old grab before taking the new one, with no restart of the thread.
    ASSERT_TRUE(calls_are({"grab 6 71", "ungrab", "grab 12 70"}));
    apply_fps_shortcut("Shift+Nope");
    apply_fps_shortcut("");
    // Nothing new is expected to appear, so there is no condition to poll for. A fixed pause gives
    // the thread time to react wrongly to the unparsable and empty texts.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"grab 6 71", "ungrab", "grab 12 70"}));
    // The last combination that parsed stays current.
    EXPECT_EQ(current_fps_hotkey().mods, kModAlt | kModShift);
    EXPECT_EQ(current_fps_hotkey().vk, 0x46u);
}

TEST_F(FpsHotkeyTest, ARefusedCombinationStaysOffUntilTheNextChange) {
    // No lock is needed yet, because the thread has not started.
    log.refuse = true;
    start();
    // After the reset, the grabbed combination is 12/70, the same one "Alt+Shift+F" gives in the
    // first test.
    ASSERT_TRUE(calls_are({"grab 12 70"}));
    {
        // The thread reads `refuse` inside grab(), so the write takes the lock.
        std::lock_guard<std::mutex> lk(log.m);
        log.refuse = false;
    }
    apply_fps_shortcut("Ctrl+Alt+G");
    // Nothing was registered, so nothing is released first.
    ASSERT_TRUE(calls_are({"grab 12 70", "grab 6 71"}));
}

TEST_F(FpsHotkeyTest, PressesAskForASessionOutsideOneAndToggleThePanelInside) {
    start();
    ASSERT_TRUE(calls_are({"grab 12 70"}));
    // Outside a session a press is expected to set manual_request and to close an open panel.
    game_flags().hud_expanded = true;
    press();
    ASSERT_TRUE(eventually([] { return game_flags().manual_request.load(); }));
    EXPECT_FALSE(game_flags().hud_expanded.load());

    // Inside a session the same press toggles the panel back open.
    game_flags().session_active = true;
    press();
    ASSERT_TRUE(eventually([] { return game_flags().hud_expanded.load(); }));
    // Joining first means the thread can add no event after the check. Only one event, with
    // payload true, is expected, so closing the panel on the first press emits no
    // fps_hud_expanded.
    running = false;
    thread.join();
    auto ev = shell.events_named("fps_hud_expanded");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].target, "hud");
    EXPECT_EQ(ev[0].payload, true);
}

}  // namespace
}  // namespace dz
