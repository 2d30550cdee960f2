// Alt+X: registration follows the setting, presses reach the page and the
// cursor tracker, a refused grab stays off until the setting is switched
// again, a toggle before the thread runs is kept, and a lost connection is
// opened again.

#include "desktop/morvek_hotkey.h"

#include "core/desktop_flags.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace dz {
namespace {

// What every fake hotkey of one test did, shared across reconnections.
struct HotkeyLog {
    std::mutex m;
    std::vector<std::string> calls;  // "grab 4 88", "ungrab"
    int pending_presses = 0;
    bool refuse = false;
    bool lose = false;
    int opened = 0;
    bool fail_open = false;

    void add(std::string s) {
        std::lock_guard<std::mutex> lk(m);
        calls.push_back(std::move(s));
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lk(m);
        return calls;
    }
};

struct FakeHotkey : GlobalHotkey {
    HotkeyLog& log;
    bool lost = false;
    explicit FakeHotkey(HotkeyLog& l) : log(l) {}
    bool grab(ModifierMask mods, uint32_t vk) override {
        std::lock_guard<std::mutex> lk(log.m);
        log.calls.push_back("grab " + std::to_string(mods) + " " + std::to_string(vk));
        return !log.refuse;
    }
    void ungrab() override { log.add("ungrab"); }
    int wait(int wake_fd, int timeout_ms) override {
        pollfd p{wake_fd, POLLIN, 0};
        poll(&p, 1, 5);
        std::lock_guard<std::mutex> lk(log.m);
        if (log.lose) {
            log.lose = false;
            lost = true;
        }
        int n = log.pending_presses;
        log.pending_presses = 0;
        return n;
    }
    bool alive() override { return !lost; }
};

template <typename Fn>
bool eventually(Fn fn) {
    for (int i = 0; i < 2000; ++i) {
        if (fn()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

struct MorvekHotkeyTest : test::DesktopTest {
    HotkeyLog log;
    std::atomic<bool> running{true};
    std::thread thread;

    void SetUp() override {
        DesktopTest::SetUp();
        reset_morvek_hotkey_for_test();
    }
    void start(bool initial) {
        thread = std::thread([this, initial] {
            run_morvek_hotkey_thread(
                app, initial,
                [this]() -> std::unique_ptr<GlobalHotkey> {
                    std::lock_guard<std::mutex> lk(log.m);
                    ++log.opened;
                    if (log.fail_open) return nullptr;
                    return std::make_unique<FakeHotkey>(log);
                },
                [this] { return running.load(); }, 10);
        });
        ASSERT_TRUE(eventually([] { return desktop_flags().morvek_hotkey_thread_id.load() != 0; }));
    }
    void stop() {
        running = false;
        if (thread.joinable()) thread.join();
    }
    void TearDown() override {
        stop();
        reset_morvek_hotkey_for_test();
        DesktopTest::TearDown();
    }
    bool calls_are(std::vector<std::string> want) {
        return eventually([&] { return log.snapshot() == want; });
    }
};

TEST(MorvekHotkeyAction, Table) {
    EXPECT_EQ(morvek_hotkey_action(false, 1), HotkeyAction::Register);
    EXPECT_EQ(morvek_hotkey_action(true, 1), HotkeyAction::None);
    EXPECT_EQ(morvek_hotkey_action(true, 7), HotkeyAction::None);
    EXPECT_EQ(morvek_hotkey_action(true, 0), HotkeyAction::Unregister);
    EXPECT_EQ(morvek_hotkey_action(false, 0), HotkeyAction::None);
}

TEST_F(MorvekHotkeyTest, OnAtStartRegistersAltXAndEveryPressTogglesThePanel) {
    start(true);
    ASSERT_TRUE(calls_are({"grab 4 88"}));
    {
        std::lock_guard<std::mutex> lk(log.m);
        log.pending_presses = 2;
    }
    ASSERT_TRUE(eventually([] { return desktop_flags().hotkey_toggled.load(); }));
    stop();
    int toggles = 0;
    for (const auto& e : shell.events) {
        EXPECT_EQ(e.target, "main");
        if (e.event == "toggle_morvek") ++toggles;
        EXPECT_TRUE(e.payload.is_null());
    }
    EXPECT_EQ(toggles, 2);
}

TEST_F(MorvekHotkeyTest, OffAtStartRegistersOnlyWhenSwitchedOnAndTwoOnsRegisterOnce) {
    start(false);
    post_morvek_hotkey_toggle(false);  // off while not registered: nothing
    post_morvek_hotkey_toggle(true);
    post_morvek_hotkey_toggle(true);
    ASSERT_TRUE(calls_are({"grab 4 88"}));
    post_morvek_hotkey_toggle(false);
    ASSERT_TRUE(calls_are({"grab 4 88", "ungrab"}));
    post_morvek_hotkey_toggle(false);
    post_morvek_hotkey_toggle(true);
    ASSERT_TRUE(calls_are({"grab 4 88", "ungrab", "grab 4 88"}));
}

TEST_F(MorvekHotkeyTest, AToggleBeforeTheThreadRunsIsNotLost) {
    EXPECT_EQ(desktop_flags().morvek_hotkey_thread_id.load(), 0u);
    post_morvek_hotkey_toggle(true);
    start(false);
    ASSERT_TRUE(calls_are({"grab 4 88"}));
}

TEST_F(MorvekHotkeyTest, AnOffBeforeTheThreadRunsWinsOverTheStartValue) {
    post_morvek_hotkey_toggle(false);
    start(true);
    // Had the start value won, the off would give it back before the on.
    post_morvek_hotkey_toggle(false);
    post_morvek_hotkey_toggle(true);
    ASSERT_TRUE(calls_are({"grab 4 88"}));
}

TEST_F(MorvekHotkeyTest, ARefusedGrabStaysOffUntilTheSettingIsSwitchedAgain) {
    log.refuse = true;
    start(true);
    ASSERT_TRUE(calls_are({"grab 4 88"}));
    {
        std::lock_guard<std::mutex> lk(log.m);
        log.refuse = false;
    }
    post_morvek_hotkey_toggle(false);  // nothing held: nothing to give back
    post_morvek_hotkey_toggle(true);
    ASSERT_TRUE(calls_are({"grab 4 88", "grab 4 88"}));
    post_morvek_hotkey_toggle(false);  // held this time
    ASSERT_TRUE(calls_are({"grab 4 88", "grab 4 88", "ungrab"}));
}

TEST_F(MorvekHotkeyTest, ALostConnectionIsOpenedAgainWithTheWantedState) {
    log.fail_open = true;
    start(true);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lk(log.m);
        return log.opened >= 2;
    }));
    {
        std::lock_guard<std::mutex> lk(log.m);
        log.fail_open = false;
    }
    ASSERT_TRUE(calls_are({"grab 4 88"}));
    {
        std::lock_guard<std::mutex> lk(log.m);
        log.lose = true;
    }
    ASSERT_TRUE(calls_are({"grab 4 88", "grab 4 88"}));
    post_morvek_hotkey_toggle(false);
    ASSERT_TRUE(calls_are({"grab 4 88", "grab 4 88", "ungrab"}));
}

}  // namespace
}  // namespace dz
