// The splash-to-morvek introduction, run in virtual time.

#include "app/splash_intro.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

namespace dz::test {
namespace {

using namespace std::chrono_literals;

// Both shell.clock and deps.clock read the same VirtualTime. Sleeps advance it and run the
// callbacks registered with time.at, so each test gets exact timestamps with no real waiting.
// prewarms records the virtual time of every prewarm call. Both windows exist by default.
class SplashIntroTest : public DesktopTest {
protected:
    VirtualTime time;
    std::vector<milliseconds> prewarms;
    IntroDeps deps;

    void SetUp() override {
        DesktopTest::SetUp();
        shell.clock = &time;
        deps.clock = IntroClock{[this] { return time.now; }, [this](milliseconds d) { time.sleep(d); }};
        deps.prewarm_spotlight = [this](App&) { prewarms.push_back(time.now); };
        add_window("main");
        add_window("splash");
    }
    // Sets the shared flag at virtual time t, standing for the splash page's report.
    void splash_reports_at(milliseconds t) {
        time.at(t, [] { desktop_flags().splash_shown = true; });
    }
    void morvek_ready_at(milliseconds t) {
        time.at(t, [] { desktop_flags().main_ready = true; });
    }
    // Gives the virtual time at which the shell recorded the named step.
    milliseconds at(const std::string& step) const { return shell.time_of(step); }
};

// Worked timeline: the report comes at 1000 ms and is seen by about 1030 ms. The 3700 ms hold then
// puts the close between 4700 and 4780 ms, with up to 50 ms of extra slack. After that come the
// 650 ms fade, then main, the intro 80 ms later, and the prewarm 1500 ms after the intro.
TEST_F(SplashIntroTest, FastMorvekStillHoldsTheSplashMinimumAfterItsReport) {
    splash_reports_at(1000ms);
    morvek_ready_at(1500ms);
    run_splash_intro(app, deps);

    EXPECT_EQ(at("show splash"), 0ms);
    milliseconds close_sent = at("emit splash splash_close");
    // Seen on the first 30 ms poll after 1 s, then held 3.7 s.
    EXPECT_GE(close_sent, 1000ms + 3700ms);
    EXPECT_LE(close_sent, 1000ms + 30ms + 3700ms + 50ms);
    EXPECT_EQ(at("close splash") - close_sent, 650ms);
    EXPECT_EQ(at("show main"), at("close splash"));
    EXPECT_EQ(at("emit main morvek_intro") - at("show main"), 80ms);
    ASSERT_EQ(prewarms.size(), 1u);
    EXPECT_EQ(prewarms[0] - at("emit main morvek_intro"), 1500ms);
    EXPECT_FALSE(shell.window_exists("splash"));
    EXPECT_TRUE(shell.windows["main"].visible);
    EXPECT_TRUE(shell.has_op("center splash"));
    EXPECT_TRUE(desktop_flags().intro_sent.load());
}

// The ready flag at 9000 ms comes later than 500 + 3700 = 4200, so readiness decides the close,
// within one poll after 9000.
TEST_F(SplashIntroTest, SlowMorvekHoldsUntilReady) {
    splash_reports_at(500ms);
    morvek_ready_at(9000ms);
    run_splash_intro(app, deps);
    milliseconds close_sent = at("emit splash splash_close");
    EXPECT_GE(close_sent, 9000ms);
    EXPECT_LE(close_sent, 9050ms);
}

// With no report at all, the splash wait ends at 4000 ms. Only then does the morvek wait of up to
// 15000 ms begin, so the two add up. The upper bound allows poll slack for each wait.
TEST_F(SplashIntroTest, PagesThatNeverReportOnlyDelayTheStart) {
    run_splash_intro(app, deps);
    milliseconds close_sent = at("emit splash splash_close");
    // Gives up on the splash page once 4 whole seconds passed, then waits
    // for the morvek page until 15 whole seconds passed.
    EXPECT_GE(close_sent, 4000ms + 15000ms);
    EXPECT_LE(close_sent, 4030ms + 15050ms);
    EXPECT_EQ(at("emit main morvek_intro") - at("show main"), 80ms);
}

// With both flags already set, neither wait polls at all. The close comes exactly at the 3700 ms
// hold, counted from the start.
TEST_F(SplashIntroTest, FlagsSetBeforehandEndTheWaitsAtTheMinimum) {
    desktop_flags().splash_shown = true;
    desktop_flags().main_ready = true;
    run_splash_intro(app, deps);
    EXPECT_EQ(at("emit splash splash_close"), 3700ms);
}

// With no splash window, its flag is never set, so the full 4 s wait still runs before the hold.
// No fade or splash_close event follows.
TEST_F(SplashIntroTest, WithoutSplashTheWaitsRunButNoFade) {
    shell.windows.erase("splash");
    morvek_ready_at(100ms);
    run_splash_intro(app, deps);
    EXPECT_TRUE(shell.events_named("splash_close").empty());
    // About 4 s for the missing report, 3.7 s hold, no 650 ms fade.
    EXPECT_GE(at("show main"), 4000ms + 3700ms);
    EXPECT_LE(at("show main"), 4030ms + 3700ms + 50ms);
    EXPECT_EQ(at("emit main morvek_intro") - at("show main"), 80ms);
}

// With no main window, no intro is sent and intro_sent stays false. The side window and the
// prewarm still happen.
TEST_F(SplashIntroTest, WithoutMainTheSideAndLauncherStepsStillRun) {
    shell.windows.erase("main");
    set_settings([](Settings& s) {
        s.side_morvek = true;
        s.always_on_top = false;
    });
    splash_reports_at(0ms);
    morvek_ready_at(0ms);
    run_splash_intro(app, deps);
    EXPECT_TRUE(shell.events_named("morvek_intro").empty());
    EXPECT_FALSE(desktop_flags().intro_sent.load());
    EXPECT_TRUE(shell.windows["side"].visible);
    EXPECT_EQ(prewarms.size(), 1u);
}

// The side window is shown only when side_morvek is on and always_on_top is off. Each case resets
// the process flags, windows, timeline and virtual time, so one case cannot leak into the next.
// When shown, the side window comes after the intro.
TEST_F(SplashIntroTest, SideWindowOnlyWithoutKeepAbove) {
    struct Case {
        bool side, always, shown;
    };
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        reset_process_flags();
        shell.windows.clear();
        shell.timeline.clear();
        time = VirtualTime{};
        add_window("main");
        set_settings([&](Settings& s) {
            s.side_morvek = c.side;
            s.always_on_top = c.always;
        });
        desktop_flags().splash_shown = true;
        desktop_flags().main_ready = true;
        run_splash_intro(app, deps);
        EXPECT_EQ(shell.window_exists("side"), c.shown) << c.side << c.always;
        EXPECT_EQ(desktop_flags().side_enabled.load(), c.shown);
        if (c.shown) {
            EXPECT_GE(at("show side"), at("emit main morvek_intro"));
        }
    }
}

// Poisoned settings cannot be read, so the side window is skipped while the rest of the intro
// runs.
TEST_F(SplashIntroTest, PoisonedSettingsOnlyDisableTheSideWindow) {
    set_settings([](Settings& s) {
        s.side_morvek = true;
        s.always_on_top = false;
    });
    settings->live.poison_for_test();
    desktop_flags().splash_shown = true;
    desktop_flags().main_ready = true;
    run_splash_intro(app, deps);
    EXPECT_FALSE(shell.window_exists("side"));
    EXPECT_TRUE(shell.windows["main"].visible);
    EXPECT_EQ(prewarms.size(), 1u);
}

// Show, close and move operations all fail, yet the intro is emitted once and the prewarm runs
// once, so a failing step does not stop the steps after it.
TEST_F(SplashIntroTest, FailingWindowStepsAreDropped) {
    shell.fail_ops["show"] = "no display";
    shell.fail_ops["close"] = "gone";
    shell.fail_ops["move"] = "no";
    desktop_flags().splash_shown = true;
    desktop_flags().main_ready = true;
    run_splash_intro(app, deps);
    EXPECT_EQ(shell.events_named("morvek_intro").size(), 1u);
    EXPECT_EQ(prewarms.size(), 1u);
}

}  // namespace
}  // namespace dz::test
