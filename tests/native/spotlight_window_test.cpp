/*
 * Tests the spotlight launcher window against the fake shell, desktop and input. Placement is pure
 * arithmetic from the work area and the window's outer size. Show, hide, toggle and prewarm change
 * a shared window state (shown, alert, had_focus, shown_at), send page events and write a small
 * log, so each case resets that state first. The focus verdict is a pure step function carrying
 * one `lost` flag between checks. watch_spotlight_focus loops that step with injectable sleep,
 * clock and continue callbacks, and closes the launcher on the verdict. The log tests cover
 * starting afresh past 64 KiB and leaving links and pipes at its name untouched.
 */
#include "launcher_fixture.h"

#include "spotlight/spotlight_focus.h"
#include "spotlight/spotlight_log.h"

#include <atomic>
#include <cmath>
#include <future>
#include <limits>

namespace dz::test {
namespace {

// x is work.x + (work.width − outer.width) / 2. y is work.y + to_i32(0.22 × work.height) −
// round(72 × scale), with halves rounded away from zero.
TEST(LauncherPosition, CentredAcrossAndRaisedFromAFifthOfTheHeight) {
    struct Case {
        WorkArea work;
        WindowSize outer;
        LauncherPlace want;
    };
    // Case 1: (1920 − 904) / 2 = 508, and 1040 × 0.22 = 228.8, truncated to 228, minus 72 = 156.
    // Case 3: 1920 + (1280 − 904) / 2 = 2108, and 1024 × 0.22 = 225.28, giving 225 − 72 = 153.
    const Case cases[] = {
        {{0, 0, 1920, 1040, 1.0}, {904, 744}, {508, 156}},       // 228.8 → 228; 228 − 72
        {{0, 0, 1920, 1040, 1.5}, {1356, 1116}, {282, 120}},     // 72 × 1.5 = 108
        {{1920, 0, 1280, 1024, 1.0}, {904, 744}, {2108, 153}},   // a second monitor to the right
        {{0, 0, 800, 600, 1.0}, {904, 744}, {-52, 60}},          // wider than the area: starts left of it
        {{0, 0, 1920, 1040, 1.25}, {904, 744}, {508, 138}},      // 90 exactly
        {{0, 0, 1000, 1000, 1.03125}, {1000, 100}, {0, 146}},    // 74.25 rounds to 74
        {{0, 0, 1000, 1000, 1.0625}, {1000, 100}, {0, 143}},     // 76.5 rounds away from zero
    };
    for (const auto& c : cases) {
        EXPECT_EQ(launcher_position(c.work, c.outer), c.want) << c.work.x << "," << c.work.width << " @" << c.work.scale;
    }
}

// to_i32 truncates toward zero, maps NaN to 0 and saturates at the int32 limits instead of
// overflowing.
TEST(LauncherPosition, CoordinatesTruncateTowardZeroAndClamp) {
    EXPECT_EQ(to_i32(12.9), 12);
    EXPECT_EQ(to_i32(-12.9), -12);
    EXPECT_EQ(to_i32(std::nan("")), 0);
    EXPECT_EQ(to_i32(1e12), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(to_i32(-1e12), std::numeric_limits<int32_t>::min());
}

using SpotlightWindowTest = LauncherTest;

TEST_F(SpotlightWindowTest, ShowPlacesOnTheCursorsMonitorFlagsShowsTellsThePageAndTakesTheFocus) {
    // The cursor at x 2500.7 lies in this monitor (1920 to 3200), so its work area is used, giving
    // 2108, 153 as in the placement table.
    desktop_fake->monitors.push_back({1920, 0, 1280, 1024, WorkArea{1920, 0, 1280, 1024, 1.0}});
    desktop_fake->cursor = CursorPoint{2500.7, 300.2};
    show_spotlight(app, false);

    const auto& w = shell.windows.at("spotlight");
    EXPECT_EQ(w.x, 2108);
    EXPECT_EQ(w.y, 153);
    EXPECT_TRUE(w.visible);
    auto& st = spotlight_window_state();
    EXPECT_TRUE(st.shown);
    EXPECT_FALSE(st.alert);
    EXPECT_FALSE(st.had_focus);
    EXPECT_GT(st.shown_at.load(), 0u);
    EXPECT_EQ(spotlight_events(), std::vector<std::string>{"spotlight_show"});
    EXPECT_EQ(desktop_fake->active, kSpotlightXid);
    // Focus was granted on the first attempt, so no retry thread is spawned.
    EXPECT_TRUE(threads.spawned.empty());
    EXPECT_EQ(log_lines(), (std::vector<std::string>{
                               "show: posicionada=true alerta=false",
                               "show: foco na 1ª tentativa=true; ativa agora: Xterm",
                           }));
}

TEST_F(SpotlightWindowTest, WithoutAMonitorUnderTheCursorTheWindowsOwnMonitorIsUsed) {
    // No monitor contains this point, so placement falls back to the monitor the shell reports for
    // the window.
    desktop_fake->cursor = CursorPoint{-5000, -5000};
    show_spotlight(app, true);
    // FakeShell's monitor of any window: 1920 × 1080 at the origin.
    EXPECT_EQ(shell.windows.at("spotlight").x, 508);
    // 0.22 × 1080 = 237.6, truncated to 237, minus 72 = 165. The true argument to show sets alert
    // mode.
    EXPECT_EQ(shell.windows.at("spotlight").y, int(0.22 * 1080) - 72);
    EXPECT_TRUE(spotlight_window_state().alert);
}

TEST_F(SpotlightWindowTest, WithoutAnOuterSizeTheWindowKeepsItsPlace) {
    // Without an outer size no move is issued, but the window is still shown and flagged.
    desktop_fake->size.reset();
    show_spotlight(app, false);
    EXPECT_EQ(std::count(shell.ops.begin(), shell.ops.end(), "move spotlight"), 0);
    EXPECT_EQ(log_lines().at(0), "show: posicionada=false alerta=false");
    EXPECT_TRUE(spotlight_window_state().shown);
}

TEST_F(SpotlightWindowTest, AWindowThatCannotBeMadeIsLogged) {
    // Only "main" can be created, so the window lookup fails. The shown flag stays false and a
    // single line is logged.
    shell.known_labels = {"main"};
    show_spotlight(app, false);
    EXPECT_FALSE(spotlight_window_state().shown);
    EXPECT_EQ(log_lines(), std::vector<std::string>{"show: janela não encontrada"});
}

TEST_F(SpotlightWindowTest, ARefusedFocusIsTriedAgainWhileShown) {
    struct Case {
        std::function<bool(int)> grant;
        bool hide_before_retry;
        int want_attempts;
        bool want_active;
    };
    // The first attempt runs inside show_spotlight, and retries run on the spawned thread. Case 1
    // is refused twice and granted on the third attempt. Case 2 stops after six. In case 3 the
    // retry thread sees the launcher hidden and tries nothing more.
    const Case cases[] = {
        {[](int a) { return a >= 2; }, false, 3, true},   // the second retry wins
        {[](int) { return false; }, false, 6, false},     // the first try and five more, then it gives up
        {[](int) { return false; }, true, 1, false},      // hidden meanwhile: no retry
    };
    for (const auto& c : cases) {
        // Window state is shared across cases, so each case starts from a reset.
        reset_spotlight_window_for_test();
        desktop_fake->active = 0;
        input->attempts = 0;
        input->grant = c.grant;
        threads.spawned.clear();
        show_spotlight(app, false);
        ASSERT_EQ(threads.names(), std::vector<std::string>{"force_spotlight_foreground"});
        if (c.hide_before_retry) hide_spotlight(app);
        threads.run_all();
        EXPECT_EQ(input->attempts, c.want_attempts);
        EXPECT_EQ(desktop_fake->active == kSpotlightXid, c.want_active);
    }
}

TEST_F(SpotlightWindowTest, HideClearsTheFlagsHidesAndTellsThePage) {
    // had_focus is set by hand so the test can show that hide clears it too.
    show_spotlight(app, true);
    spotlight_window_state().had_focus = true;
    hide_spotlight(app);
    auto& st = spotlight_window_state();
    EXPECT_FALSE(st.shown);
    EXPECT_FALSE(st.alert);
    EXPECT_FALSE(st.had_focus);
    EXPECT_FALSE(shell.windows.at("spotlight").visible);
    EXPECT_EQ(spotlight_events(), (std::vector<std::string>{"spotlight_show", "spotlight_hidden"}));
}

TEST_F(SpotlightWindowTest, HideWithoutAWindowDoesNothingButClearTheFlags) {
    // With no window, hide only clears the flags: it sends no event and creates no window.
    spotlight_window_state().shown = true;
    hide_spotlight(app);
    EXPECT_FALSE(spotlight_window_state().shown);
    EXPECT_TRUE(shell.events.empty());
    EXPECT_FALSE(shell.window_exists("spotlight"));
}

TEST_F(SpotlightWindowTest, ToggleFollowsTheSwitchTheWindowAndTheFocus) {
    struct Case {
        const char* what;
        bool on;
        bool exists;
        bool shown;
        bool active;
        // After the toggle (and what it spawned) ran:
        bool want_shown;
        std::vector<std::string> want_spawned;
        std::vector<std::string> want_log_tail;
    };
    // A missing window is shown through a spawned thread, and only when the switch is on. A window
    // that is shown and active closes whatever the switch says. A shown but inactive one is shown
    // again instead of toggled off.
    const Case cases[] = {
        {"no window, on: created on a thread", true, false, false, false, true, {"show_spotlight_thread"}, {}},
        {"no window, off: nothing", false, false, false, false, false, {}, {}},
        {"shown and active: closes", true, true, true, true, false, {}, {"toggle: fecha"}},
        {"shown and active while off: still closes", false, true, true, true, false, {}, {"toggle: fecha"}},
        {"shown elsewhere, not active: shown again", true, true, true, false, true, {}, {}},
        {"hidden window, off: nothing", false, true, false, false, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_spotlight_window_for_test();
        shell.windows.clear();
        shell.events.clear();
        threads.spawned.clear();
        // The log is removed per case so log_lines sees only this case's writes; a close therefore
        // appears as the first line.
        std::filesystem::remove(data_dir() / "spotlight.log");
        set_launcher(c.on);
        if (c.exists) shell.get_or_create_window("spotlight");
        spotlight_window_state().shown = c.shown;
        // The launcher counts as focused when the desktop's active window is the spotlight one.
        desktop_fake->active = c.active ? kSpotlightXid : 0;

        toggle_spotlight(app);
        EXPECT_EQ(threads.names(), c.want_spawned);
        threads.run_all();
        EXPECT_EQ(spotlight_window_state().shown.load(), c.want_shown);
        auto lines = log_lines();
        if (c.want_log_tail.empty()) {
            // When no close is expected, the other lines a show writes may be present, so the
            // check is only that no close line appears.
            EXPECT_TRUE(std::find(lines.begin(), lines.end(), "toggle: fecha") == lines.end());
        } else {
            EXPECT_EQ(lines.front(), c.want_log_tail.front());
        }
    }
}

// Prewarm builds the window only while the switch is on, leaves it hidden, sends no page event and
// does not mark it shown.
TEST_F(SpotlightWindowTest, PrewarmBuildsTheWindowHiddenOnlyWhileSwitchedOn) {
    set_launcher(false);
    prewarm_spotlight_window(app);
    EXPECT_FALSE(shell.window_exists("spotlight"));
    set_launcher(true);
    prewarm_spotlight_window(app);
    ASSERT_TRUE(shell.window_exists("spotlight"));
    EXPECT_FALSE(shell.windows.at("spotlight").visible);
    EXPECT_TRUE(shell.events.empty());  // the preparation tells the page nothing
    EXPECT_FALSE(spotlight_window_state().shown);
    // A launcher the user sees is left where it is.
    show_spotlight(app, false);
    const auto before = shell.ops.size();
    prewarm_spotlight_window(app);
    // On a window already shown, prewarm issues no shell operation at all.
    EXPECT_EQ(shell.ops.size(), before);
    EXPECT_TRUE(shell.windows.at("spotlight").visible);
}

TEST_F(SpotlightWindowTest, TheWindowTaskPreparesOrDestroys) {
    set_launcher(true);
    // true means prepare and false means destroy. Both run on a spawned thread, so nothing changes
    // until that thread runs.
    spawn_spotlight_window_task(app, true);
    EXPECT_FALSE(shell.window_exists("spotlight"));  // not on the caller's thread
    threads.run_all();
    EXPECT_TRUE(shell.window_exists("spotlight"));
    spawn_spotlight_window_task(app, false);
    threads.run_all();
    EXPECT_FALSE(shell.window_exists("spotlight"));
}

// Verdicts per reading: a foreground window gives Focused and clears lost. Alert mode gives Stay
// and clears lost. A miss after focus gives Stay the first time and sets lost, then CloseLost.
// Never focused gives CloseNever only when now − shown_at is past 3000: 3000 stays and 3001
// closes.
TEST(SpotlightFocusStep, ClosesAfterTwoChecksWithoutTheFocusOrThreeSecondsWithoutEver) {
    struct Check {
        bool foreground, alert, had_focus;
        uint64_t now;
        FocusVerdict want;
    };
    struct Case {
        const char* what;
        std::vector<Check> checks;
    };
    const uint64_t t0 = 1'000'000;
    const Case cases[] = {
        {"focused, then lost for two checks",
         {{true, false, false, t0 + 120, FocusVerdict::Focused},
          {false, false, true, t0 + 240, FocusVerdict::Stay},
          {false, false, true, t0 + 360, FocusVerdict::CloseLost}}},
        {"a loss of one check is forgiven",
         {{false, false, true, t0 + 120, FocusVerdict::Stay},
          {true, false, true, t0 + 240, FocusVerdict::Focused},
          {false, false, true, t0 + 360, FocusVerdict::Stay},
          {false, false, true, t0 + 480, FocusVerdict::CloseLost}}},
        {"alert mode stays and forgets a first loss",
         {{false, false, true, t0 + 120, FocusVerdict::Stay},
          {false, true, true, t0 + 240, FocusVerdict::Stay},
          {false, false, true, t0 + 360, FocusVerdict::Stay}}},
        {"never focused: closes just past 3 s",
         {{false, false, false, t0 + 3000, FocusVerdict::Stay},
          {false, false, false, t0 + 3001, FocusVerdict::CloseNever}}},
        {"never focused in alert mode: stays",
         {{false, true, false, t0 + 60000, FocusVerdict::Stay}}},
        {"a clock that went back counts as no time",
         {{false, false, false, t0 - 10000, FocusVerdict::Stay}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // lost is the only state carried between steps, so it restarts for each case.
        bool lost = false;
        for (const auto& k : c.checks)
            EXPECT_EQ(spotlight_focus_step(lost, FocusReading{k.foreground, k.alert, k.had_focus, k.now, t0}), k.want);
    }
}

TEST_F(SpotlightWindowTest, TheWatcherClosesALauncherThatAnotherWindowTookTheFocusFrom) {
    show_spotlight(app, false);
    int checks = 0;
    uint64_t clock = spotlight_window_state().shown_at;
    std::vector<std::chrono::milliseconds> waits;
    watch_spotlight_focus(
        app,
        [&](std::chrono::milliseconds d) {
            waits.push_back(d);
            clock += uint64_t(d.count());
            // Sleeps are counted as checks: check 1 is focused, the second sleep moves the focus
            // to window 7, check 2 is a first loss, and check 3 closes.
            if (d == kFocusCheckGap && ++checks == 2) desktop_fake->active = 7;  // the user clicked elsewhere
        },
        [&] { return clock; }, [&] { return spotlight_window_state().shown.load(); });
    EXPECT_FALSE(spotlight_window_state().shown);
    EXPECT_FALSE(shell.windows.at("spotlight").visible);
    EXPECT_EQ(log_lines().back(), "fecha: outra janela ficou ativa (Xterm)") << "the class, never the title";
    EXPECT_EQ(checks, 3);  // focused, lost once, lost twice: closed on the third
}

TEST_F(SpotlightWindowTest, TheFocusWatcherRestsWhileTheLauncherIsHiddenAndAShowWakesIt) {
    // Real waits. A wake left by an earlier focus change may end the first
    // rest at once; the second lasts until the show.
    std::atomic<int> turns{0};
    auto ended = std::async(std::launch::async,
                            [&] { watch_spotlight_focus(app, nullptr, nullptr, [&] { return ++turns < 3; }); });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(1)), std::future_status::timeout) << "it did not rest";
    EXPECT_LE(turns.load(), 2);
    show_spotlight(app, false);
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the show did not wake it";
}

TEST_F(SpotlightWindowTest, TheWatcherClosesALauncherThatNeverGotTheFocus) {
    input->grant = [](int) { return false; };
    show_spotlight(app, false);
    // Drops the focus-retry thread the refused grant spawned.
    threads.spawned.clear();
    uint64_t clock = spotlight_window_state().shown_at;
    watch_spotlight_focus(
        app, [&](std::chrono::milliseconds d) { clock += uint64_t(d.count()); }, [&] { return clock; },
        [&] { return spotlight_window_state().shown.load(); });
    EXPECT_EQ(log_lines().back(), "fecha: nunca recebeu o foco");
    // The close comes on the first check past the limit, at most 120 ms beyond it.
    EXPECT_GT(clock - spotlight_window_state().shown_at, kNeverFocusedLimitMs);
    EXPECT_LE(clock - spotlight_window_state().shown_at, kNeverFocusedLimitMs + 120);
    EXPECT_EQ(spotlight_events().back(), "spotlight_hidden");
}

TEST_F(SpotlightWindowTest, AFocusTheToolkitSawBetweenChecksCountsAsHadFocus) {
    // A focus note while not shown is ignored.
    note_spotlight_focus(true);  // not shown: nothing
    EXPECT_FALSE(spotlight_window_state().had_focus);
    input->grant = [](int) { return false; };
    show_spotlight(app, false);
    threads.spawned.clear();
    // This note sets had_focus even though every grant was refused. The misses that follow then
    // count as a lost focus rather than as never focused.
    note_spotlight_focus(true);
    note_spotlight_focus(false);
    // Focused and lost before the first check: closed as a lost focus, two
    // checks later, not after 3 s.
    uint64_t clock = spotlight_window_state().shown_at;
    int checks = 0;
    watch_spotlight_focus(
        app,
        [&](std::chrono::milliseconds d) {
            clock += uint64_t(d.count());
            if (d == kFocusCheckGap) ++checks;
        },
        [&] { return clock; }, [&] { return spotlight_window_state().shown.load(); });
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(log_lines().back(), "fecha: outra janela ficou ativa (Xterm)") << "the class, never the title";
}

TEST_F(SpotlightWindowTest, TheLogStartsAfreshPast64KiB) {
    const auto file = data_dir() / "spotlight.log";
    write_file(file, std::string(70000, 'x'));
    // 70 000 bytes is past 64 KiB, so the file is replaced by the new line alone. Lines are
    // "<number> <text>\n".
    spotlight_log_to(file, 42, "depois");
    EXPECT_EQ(read_file(file), "42 depois\n");
    write_file(file, std::string(65536, 'x'));
    // Exactly 65 536 bytes is not past the limit, so "43 junto\n" (9 bytes) is appended.
    spotlight_log_to(file, 43, "junto");
    EXPECT_EQ(read_file(file).size(), 65536u + 9u);
    // A missing folder means no log, and no failure.
    spotlight_log_to(folder.path() / "missing" / "spotlight.log", 1, "nada");
    // The missing folder is not created, and the write fails without throwing.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

// Whatever is planted at the log's name is left as it is: a link is never
// followed (its target keeps its bytes, a missing one is not made) nor
// removed, even past the size that starts the log afresh, and a pipe is
// never waited on.
TEST_F(SpotlightWindowTest, WhatIsPlantedAtTheLogsNameIsLeftAlone) {
    namespace fs = std::filesystem;
    fs::create_directories(data_dir());
    const fs::path log = data_dir() / "spotlight.log";
    const fs::path target = folder.path() / "alvo.txt";
    struct Case {
        const char* what;
        std::optional<std::string> target_bytes;  // none: the target is missing
        bool fifo;
    };
    const Case cases[] = {
        {"a link to a file", std::string("conteúdo"), false},
        {"a link to a missing file", std::nullopt, false},
        {"a link to a file past the size limit", std::string(70000, 'x'), false},
        {"a pipe", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        fs::remove(target);
        if (c.target_bytes) write_file(target, *c.target_bytes);
        // A FIFO at the log's name; opening it for a normal write could block, and the test would
        // hang.
        if (c.fifo)
            ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        else
            fs::create_symlink(target, log);
        // Both the default log path and the explicit one are exercised on the planted name.
        spotlight_log("fecha: pedido pela página");
        spotlight_log_to(log, 7, "outra linha");
        if (c.fifo) {
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(log)));
            continue;
        }
        ASSERT_TRUE(fs::is_symlink(log));
        EXPECT_EQ(fs::read_symlink(log), target);
        if (c.target_bytes)
            EXPECT_EQ(read_file(target), *c.target_bytes);
        else
            EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
    // Once the name is free again, the log is a private file of ours.
    fs::remove(log);
    spotlight_log("de volta");
    EXPECT_EQ(log_lines(), std::vector<std::string>{"de volta"});
    // The recreated log is readable and writable by its owner only.
    EXPECT_EQ(mode_of(log), 0600u);
}

}  // namespace
}  // namespace dz::test
