// The cursor tracker's decisions over readings and a fake clock.

#include "desktop/cursor_tracker.h"
#include "core/dispatcher.h"
#include "desktop/window_commands.h"
#include "desktop_fixture.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

using std::chrono::milliseconds;

// A collapsed pill 240 × 38 at the top centre of a 960 × 760 window.
const std::vector<Rect> kPill{{360, 0, 240, 38}};
// The panel is 420 px tall, well over the 60 px that counts as expanded. It spans x 180..780 and y
// 0..420, so far_away at (10, 700) stays outside it.
const std::vector<Rect> kPanel{{180, 0, 600, 420}};

// A reading describes one tick's inputs. The defaults put the cursor at the left edge, well below
// the pill, with the size known at scale 1, the pill as the hot shape, a candidate foreground,
// auto-hide on and generation 1.
struct Reading {
    double i = 0, j = 500;
    bool have_size = true;
    double scale = 1.0;
    bool left = false, right = false;
    // The hot shape is held by pointer, so whatever it points at must outlive every cursor_step
    // that reads it.
    const std::vector<Rect>* hot = &kPill;
    bool candidate = true;  // a maximised browser in front, smart_hide and always_on_top on
    bool auto_hide = true;
    bool hotkey = false;
    uint64_t generation = 1;
    bool eyes = false;
};

CursorInputs inputs(const Reading& r) {
    CursorInputs in;
    in.pointer.i = r.i;
    in.pointer.j = r.j;
    in.pointer.have_size = r.have_size;
    // The window size is 960 × 760 times the scale, so at scale 2 the centre column is 960 rather
    // than 480.
    in.pointer.width = 960 * r.scale;
    in.pointer.height = 760 * r.scale;
    in.pointer.scale = r.scale;
    in.pointer.left_down = r.left;
    in.pointer.right_down = r.right;
    in.hot = r.hot;
    // Both settings are fixed on, so candidate alone decides whether stealth applies.
    in.smart_hide = true;
    in.always_on_top = true;
    in.auto_hide = r.auto_hide;
    // The candidate flag fills the first two ForegroundState fields; the third is always false
    // here.
    in.foreground = ForegroundState{r.candidate, r.candidate, false};
    in.hotkey_taken = r.hotkey;
    in.generation = r.generation;
    in.eyes_active = r.eyes;
    return in;
}

struct Clock {
    MonoTime base{};
    // Every time is an offset from the default MonoTime. Separate Clock objects therefore agree,
    // and a later call can continue the same timeline.
    MonoTime at(int ms) const { return base + milliseconds(ms); }
};

// Stealth after each reading, given as (time ms, reading).
std::vector<bool> stealth_over(CursorTracker& t, const std::vector<std::pair<int, Reading>>& steps) {
    // One tracker runs through all the steps, so its timers carry from step to step. The result
    // records the tracker's stealth after each step, not the published change.
    Clock c;
    std::vector<bool> out;
    for (const auto& [ms, r] : steps) {
        cursor_step(t, inputs(r), c.at(ms));
        out.push_back(t.stealth);
    }
    return out;
}

Reading in_zone() {
    Reading r;
    // Zone rows are y 0..3 at scale 1, so y = 2 lies inside the band.
    r.i = 480 + 100;  // within 110 px of the centre
    r.j = 2;
    return r;
}
Reading far_away() {
    Reading r;
    // (10, 700) lies outside the pill, the reveal zone and kPanel alike.
    r.i = 10;
    r.j = 700;
    return r;
}

TEST(CursorStealth, HidesOverAppsAndRevealsAfterADwellAtTheTopCentre) {
    CursorTracker t;
    // Over the candidate, the first reading hides the pill at once. The zone is entered at 25 ms:
    // at 374 ms only 349 ms have passed, while at 375 ms the dwell reaches exactly 350 ms and
    // reveals it.
    auto s = stealth_over(t, {{0, far_away()}, {25, in_zone()}, {374, in_zone()}, {375, in_zone()}});
    EXPECT_EQ(s, (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(t.revealed);
}

// The zone is 110 px either side of the centre column, inclusive, over rows 0..3. Both extents
// scale, so at scale 2 it is ±220 around 960 with rows up to 6, and negative rows never count.
// Each case reads twice, 350 ms apart, which is exactly the dwell.
TEST(CursorStealth, ZoneEdgesAndScale) {
    struct Case {
        double i, j, scale;
        bool reveals;
    } cases[] = {
        {480 + 110, 0, 1, true},   {480 - 110, 3, 1, true},   {480 + 111, 0, 1, false},
        {480, 4, 1, false},        {480, -1, 1, false},       {960 + 220, 6, 2, true},
        {960 + 221, 6, 2, false},  {960, 7, 2, false},
    };
    for (const Case& c : cases) {
        CursorTracker t;
        Reading r;
        r.i = c.i;
        r.j = c.j;
        r.scale = c.scale;
        auto s = stealth_over(t, {{0, r}, {350, r}});
        // Here stealth false means revealed, hence the negation.
        EXPECT_EQ(!s[1], c.reveals) << c.i << "," << c.j << " at " << c.scale;
    }
}

TEST(CursorStealth, LeavingTheZoneRestartsTheDwell) {
    CursorTracker t;
    // Leaving at 300 ms throws the dwell away. Re-entering at 325 ms needs until 675 ms, since 650
    // ms gives only 325 ms.
    auto s = stealth_over(t, {{0, in_zone()}, {300, far_away()}, {325, in_zone()}, {650, in_zone()}, {675, in_zone()}});
    EXPECT_EQ(s, (std::vector<bool>{true, true, true, true, false}));
}

TEST(CursorStealth, RevealedPillReturnsAfter900msOutside) {
    CursorTracker t;
    stealth_over(t, {{0, in_zone()}, {350, in_zone()}});
    ASSERT_FALSE(t.stealth);
    // These times continue the timeline above, where the reveal happened at 350 ms. The cursor has
    // been outside since 400 ms, so 1299 ms is 899 ms outside and 1300 ms reaches the 900 ms hold.
    auto s = stealth_over(t, {{400, far_away()}, {1299, far_away()}, {1300, far_away()}});
    EXPECT_EQ(s, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(t.revealed);
}

TEST(CursorStealth, ExpandedOrInsideKeepsItRevealed) {
    CursorTracker t;
    stealth_over(t, {{0, in_zone()}, {350, in_zone()}});
    Reading expanded = far_away();
    // With the panel as the hot shape the pill counts as expanded, so time spent outside does not
    // start the hold.
    expanded.hot = &kPanel;
    Reading over_pill;
    over_pill.i = 400;
    over_pill.j = 20;
    // (400, 20) lies inside the pill, so 9000 ms also holds. The 900 ms count starts only at 9500
    // ms, the first collapsed reading outside, and so ends at 10400 ms.
    auto s = stealth_over(t, {{400, expanded}, {5000, expanded}, {9000, over_pill}, {9500, far_away()},
                              {10399, far_away()}, {10400, far_away()}});
    EXPECT_EQ(s, (std::vector<bool>{false, false, false, false, false, true}));
}

TEST(CursorStealth, HotkeyRevealsAtOnceOnlyWhileACandidate) {
    CursorTracker t;
    Reading desk = far_away();
    desk.candidate = false;
    desk.hotkey = true;
    Reading press = far_away();
    press.hotkey = true;
    // The browser press comes at 50 ms, so its 900 ms hold lasts until 950 ms. At 900 ms the pill
    // is still shown.
    auto s = stealth_over(t, {{0, desk}, {25, far_away()}, {50, press}, {900, far_away()}, {950, far_away()}});
    // The press over the desktop is consumed; the one over the browser
    // reveals at once and holds for 900 ms.
    EXPECT_EQ(s, (std::vector<bool>{false, true, false, false, true}));
}

TEST(CursorStealth, NotACandidateShowsAndForgetsTheReveal) {
    CursorTracker t;
    stealth_over(t, {{0, in_zone()}, {350, in_zone()}});
    Reading desk = far_away();
    desk.candidate = false;
    // The non-candidate tick shows the pill and clears the reveal. So 25 ms later over the browser
    // it hides at once, with no 900 ms hold.
    auto s = stealth_over(t, {{400, desk}, {425, far_away()}});
    EXPECT_EQ(s, (std::vector<bool>{false, true}));
}

// Without the window size the zone cannot be placed, so 800 ms in it never reveals the pill.
TEST(CursorStealth, WithoutTheSizeAPillThatIsNotRevealedStaysHidden) {
    CursorTracker t;
    Reading r = in_zone();
    r.have_size = false;
    auto s = stealth_over(t, {{0, r}, {400, r}, {800, r}});
    EXPECT_EQ(s, (std::vector<bool>{true, true, true}));
}

TEST(CursorStealth, PoisonedForegroundIsNoCandidate) {
    CursorTracker t;
    CursorInputs in = inputs(far_away());
    // An unreadable foreground counts as no candidate. The tracker starts without stealth, so
    // nothing changes and nothing is published.
    in.foreground_readable = false;
    CursorActions a = cursor_step(t, in, MonoTime{});
    EXPECT_FALSE(a.stealth.has_value());
    EXPECT_FALSE(t.stealth);
}

// A value appears only on a flip: true on the first tick, from the initial false, and nothing on a
// repeat.
TEST(CursorStealth, PublishesOnlyChanges) {
    CursorTracker t;
    Clock c;
    EXPECT_EQ(cursor_step(t, inputs(far_away()), c.at(0)).stealth, std::optional<bool>(true));
    EXPECT_FALSE(cursor_step(t, inputs(far_away()), c.at(25)).stealth.has_value());
    Reading desk = far_away();
    desk.candidate = false;
    EXPECT_EQ(cursor_step(t, inputs(desk), c.at(50)).stealth, std::optional<bool>(false));
}

// Each hot rectangle is widened by 4 px, and its far edges are exclusive. The pill's x range
// 360..600 becomes [356, 604) and its y range becomes [−4, 42). When the size is known the window
// clips the result, so y = −2 is outside; with no size it is inside. Candidate is off so stealth
// plays no part.
TEST(CursorClickThrough, InsideUsesTheWidenedRectanglesWithinTheWindow) {
    struct Case {
        double i, j;
        const std::vector<Rect>* hot;
        bool have_size;
        bool inside;
    } cases[] = {
        {360, 0, &kPill, true, true},         {356, 0, &kPill, true, true},
        {355.9, 10, &kPill, true, false},     {603.9, 10, &kPill, true, true},
        {604, 10, &kPill, true, false},       {400, 41.9, &kPill, true, true},
        {400, 42, &kPill, true, false},       {400, -2, &kPill, true, false},  // above the window
        {400, -2, &kPill, false, true},       // no size: the window bounds are not checked
        {400, 20, nullptr, true, false},      // no rectangles at all
    };
    // Declared outside the loop because r.hot keeps only its address.
    const std::vector<Rect> none;
    for (const Case& c : cases) {
        CursorTracker t;
        Reading r;
        r.candidate = false;
        r.i = c.i;
        r.j = c.j;
        r.hot = c.hot ? c.hot : &none;
        r.have_size = c.have_size;
        CursorActions a = cursor_step(t, inputs(r), MonoTime{});
        EXPECT_EQ(a.inside, c.inside) << c.i << "," << c.j;
        EXPECT_EQ(a.ignore, std::optional<bool>(!c.inside)) << "the first tick always applies";
    }
}

// All ticks fall at 0 ms, so only the change of inside decides whether ignore carries a value.
TEST(CursorClickThrough, AppliedOnlyOnChange) {
    CursorTracker t;
    Reading out = far_away();
    out.candidate = false;
    Reading in = out;
    in.i = 400;
    in.j = 10;
    Clock c;
    std::vector<std::optional<bool>> got;
    // The sequence out, out, in, in, out yields true, nothing, false, nothing, true.
    for (const Reading& r : {out, out, in, in, out}) got.push_back(cursor_step(t, inputs(r), c.at(0)).ignore);
    EXPECT_EQ(got, (std::vector<std::optional<bool>>{true, std::nullopt, false, std::nullopt, true}));
}

TEST(CursorExpanded, SixtyPhysicalPixelsStrictAndScale) {
    std::vector<Rect> sixty{{0, 0, 100, 60}}, above{{0, 0, 100, 60.5}};
    std::vector<Rect> pill_at_2{{720, 0, 480, 76}};  // 38 logical px at scale 2
    for (auto [hot, expanded] : {std::pair{&sixty, false}, {&above, true}, {&pill_at_2, true}}) {
        CursorTracker t;
        Reading r = far_away();
        r.hot = hot;
        EXPECT_EQ(cursor_step(t, inputs(r), MonoTime{}).expanded, expanded);
    }
}

// Collapse requests per tick, given as (time ms, reading).
std::vector<int> collapses_over(CursorTracker& t, const std::vector<std::pair<int, Reading>>& steps) {
    // Each entry is the collapse count requested by one tick, not a running total.
    Clock c;
    std::vector<int> out;
    for (const auto& [ms, r] : steps) out.push_back(cursor_step(t, inputs(r), c.at(ms)).collapses);
    return out;
}

TEST(CursorAutoCollapse, OnceAfter300msOutsideThenAgainForNewRectangles) {
    CursorTracker t;
    Reading r = far_away();
    r.candidate = false;
    Reading newer = r;
    newer.generation = 2;
    // Outside since 0 ms, the collapse fires once at 300 ms, not at 299 ms, and 325 ms does not
    // repeat it. Generation 2 fires at once at 350 ms, because the outside time already exceeds
    // 300 ms; the new generation does not restart the timer.
    auto n = collapses_over(t, {{0, r}, {299, r}, {300, r}, {325, r}, {350, newer}, {375, newer}, {400, newer}});
    EXPECT_EQ(n, (std::vector<int>{0, 0, 1, 0, 1, 0, 0}));
}

TEST(CursorAutoCollapse, ComingBackInsideRestartsTheTimer) {
    CursorTracker t;
    Reading out = far_away();
    out.candidate = false;
    Reading in = out;
    in.i = 400;
    in.j = 10;
    // Coming back inside at 200 ms resets the timer. Leaving again at 250 ms restarts it, so 500
    // ms is only 250 ms outside and the collapse waits until 550 ms.
    auto n = collapses_over(t, {{0, out}, {200, in}, {250, out}, {500, out}, {550, out}});
    EXPECT_EQ(n, (std::vector<int>{0, 0, 0, 0, 1}));
}

TEST(CursorAutoCollapse, OffMeansOnlyButtonsCollapse) {
    CursorTracker t;
    Reading r = far_away();
    r.candidate = false;
    r.auto_hide = false;
    Reading click = r;
    click.left = true;
    Reading right = r;
    right.right = true;
    Reading click_inside = click;
    click_inside.i = 400;
    click_inside.j = 10;
    // Outside for a full second without auto-hide, nothing fires. A held left or right button
    // outside collapses on every tick it is held, while a click inside the pill does not.
    auto n = collapses_over(t, {{0, r}, {1000, r}, {1025, click}, {1050, click}, {1075, right}, {1100, click_inside}});
    EXPECT_EQ(n, (std::vector<int>{0, 0, 1, 1, 1, 0}));
}

TEST(CursorAutoCollapse, WithoutRectanglesEveryClickCollapses) {
    const std::vector<Rect> none;
    CursorTracker t;
    Reading click;
    click.candidate = false;
    click.auto_hide = false;
    click.hot = &none;
    click.i = 480;
    click.j = 10;
    click.left = true;
    // With no rectangles every point is outside, so even a click at the top centre collapses.
    EXPECT_EQ(collapses_over(t, {{0, click}}), std::vector<int>{1});
}

TEST(CursorEyes, ReportedOnlyWhileActiveAndOnlyOnChange) {
    CursorTracker t;
    Reading r;
    r.candidate = false;
    r.i = -2.5;
    r.j = 10.49;
    Clock c;
    // With the eyes inactive nothing is reported, even on the first tick.
    EXPECT_FALSE(cursor_step(t, inputs(r), c.at(0)).eyes.has_value());
    r.eyes = true;
    // Coordinates are rounded to integers: −2.5 gives −3 and 10.49 gives 10.
    EXPECT_EQ(cursor_step(t, inputs(r), c.at(25)).eyes, (std::optional<EyesReport>(EyesReport{-3, 10, false})));
    r.i = -2.6;  // rounds the same
    EXPECT_FALSE(cursor_step(t, inputs(r), c.at(50)).eyes.has_value());
    r.left = true;
    // A change in the button alone is enough to send a new report.
    EXPECT_EQ(cursor_step(t, inputs(r), c.at(75)).eyes, (std::optional<EyesReport>(EyesReport{-3, 10, true})));
    r.i = 1e12;
    // Values beyond the int range are clamped, so 1e12 reports as the largest int.
    EXPECT_EQ(cursor_step(t, inputs(r), c.at(100)).eyes->x, 2147483647);
}

// At rest the thread sleeps until an input changes, so a tick may say so
// only when another tick at the same inputs would decide nothing new.
TEST(CursorRest, OnlyWithAStillCursorAndNoTimerRunning) {
    // Candidate is off in the base readings, so stealth adds no decisions to these cases.
    Reading out = far_away();
    out.candidate = false;
    Reading inside = out;
    inside.i = 400;
    inside.j = 10;
    Reading moved = out;
    moved.i += 1;
    Reading held = out;
    held.left = true;
    Reading hotkey = out;
    hotkey.hotkey = true;
    Reading no_auto = out;
    no_auto.auto_hide = false;
    Reading hidden = far_away();  // stealth decided, nothing counting
    Reading zone = in_zone();     // the reveal dwell counts

    struct Case {
        const char* what;
        std::vector<std::pair<int, Reading>> steps;
        std::vector<bool> rest;
    };
    // The first tick is never at rest because it must apply its first decisions. The tick on which
    // the 300 ms collapse fires is not at rest either, while the one after it is. Taking the
    // hotkey also counts as a decision.
    const std::vector<Case> cases{
        {"first reading", {{0, inside}}, {false}},
        {"still inside", {{0, inside}, {25, inside}}, {false, true}},
        {"moving", {{0, inside}, {25, moved}, {50, out}}, {false, false, false}},
        {"outside: the collapse timer counts, then has fired", {{0, out}, {25, out}, {300, out}, {325, out}},
         {false, false, false, true}},
        {"outside without auto-collapse", {{0, no_auto}, {25, no_auto}}, {false, true}},
        {"a held button collapses on every tick", {{0, held}, {25, held}, {400, held}}, {false, false, false}},
        {"the hotkey was taken", {{0, inside}, {25, hotkey}}, {false, false}},
        {"hidden over a browser", {{0, hidden}, {300, hidden}, {325, hidden}}, {false, false, true}},
        {"dwelling in the reveal zone", {{0, zone}, {25, zone}, {50, zone}}, {false, false, false}},
    };
    for (const Case& c : cases) {
        CursorTracker t;
        std::vector<bool> got;
        // Each case gets a new tracker and a new timeline starting from MonoTime{}.
        for (const auto& [ms, r] : c.steps) got.push_back(cursor_step(t, inputs(r), MonoTime{} + milliseconds(ms)).at_rest);
        EXPECT_EQ(got, c.rest) << c.what;
    }
}

// The whole tick over the shared state: published stealth, the shape, the
// collapse request and the eyes, in the shell's record.
struct FakePointer : PointerProbe {
    // Setting next to nullopt makes the sample a failed read.
    std::optional<PointerSample> next;
    std::optional<PointerSample> sample() override { return next; }
};

struct CursorTickTest : test::DesktopTest {
    FakePointer probe;
    CursorTracker tracker;
    std::vector<Rect> scratch;
    // The same scratch vector is passed to every tick.
    void tick(int ms) { cursor_tracker_tick(app, probe, tracker, MonoTime{} + milliseconds(ms), scratch); }
};

TEST_F(CursorTickTest, PublishesStealthCollapsesAndReportsTheEyes) {
    add_window("main", true);
    states.get<HotRects>().rects.with([](std::vector<Rect>& r) { r = kPill; });
    states.get<ForegroundSnapshot>().state.with([](ForegroundState& f) { f = ForegroundState{true, true, false}; });
    desktop_flags().eyes_active = true;
    // The reading is (10, 700) with the window size known at scale 1 and the left button down.
    // That is a held button outside the pill over a candidate, so one tick hides, collapses and
    // reports the eyes together.
    probe.next = PointerSample{10, 700, true, 960, 760, 1.0, true, false};
    tick(0);
    EXPECT_TRUE(desktop_flags().stealth.load());
    auto stealth = shell.events_named("morvek_stealth");
    ASSERT_EQ(stealth.size(), 1u);
    EXPECT_EQ(stealth[0].target, "main");
    EXPECT_EQ(stealth[0].payload, Json(true));
    // The button held outside asks the page to collapse, by event and by
    // calling its routine.
    EXPECT_EQ(shell.events_named("collapse_morvek").size(), 1u);
    ASSERT_EQ(shell.scripts.size(), 1u);
    EXPECT_EQ(shell.scripts[0].second, "window.__collapseMorvek && window.__collapseMorvek()");
    auto eyes = shell.events_named("eyes_cursor");
    ASSERT_EQ(eyes.size(), 1u);
    EXPECT_EQ(eyes[0].payload.dump(), R"({"down":true,"x":10,"y":700})");
    // The first tick applies the window's input shape.
    EXPECT_TRUE(shell.has_op("input main"));
}

TEST_F(CursorTickTest, HotkeyIsTakenOnEveryTickAndFailedReadsSkipTheTick) {
    add_window("main", true);
    desktop_flags().hotkey_toggled = true;
    // The pointer read fails, so this tick must leave every shared flag untouched.
    probe.next.reset();
    tick(0);
    EXPECT_TRUE(desktop_flags().hotkey_toggled.load()) << "a skipped tick takes nothing";
    probe.next = PointerSample{10, 700, true, 960, 760, 1.0, false, false};
    tick(25);
    EXPECT_FALSE(desktop_flags().hotkey_toggled.load());
    // A poisoned HotRects lock skips the tick too.
    desktop_flags().hotkey_toggled = true;
    states.get<HotRects>().rects.poison_for_test();
    size_t before = shell.events.size();
    tick(400);
    EXPECT_TRUE(desktop_flags().hotkey_toggled.load());
    // An unchanged event count shows that nothing was published while the lock was poisoned.
    EXPECT_EQ(shell.events.size(), before);
}

TEST_F(CursorTickTest, PoisonedSettingsUseTheirFallbacks) {
    add_window("main", true);
    states.get<ForegroundSnapshot>().state.with([](ForegroundState& f) { f = ForegroundState{true, true, true}; });
    settings->live.poison_for_test();
    probe.next = PointerSample{10, 700, true, 960, 760, 1.0, false, false};
    // smart_hide false: no stealth; auto_hide true: collapse after 300 ms.
    tick(0);
    // The second tick comes exactly at the 300 ms collapse delay, so the fallback auto-hide fires
    // once.
    tick(300);
    EXPECT_FALSE(desktop_flags().stealth.load());
    EXPECT_EQ(shell.events_named("collapse_morvek").size(), 1u);
}

// The page reports new rectangles while a tick is under way: its set_hot
// runs on the main thread just before the tick's own change of the input
// shape reaches it. The shape left on the window must be the page's new one.
struct RacingShell : test::DesktopShell {
    // The hook runs once, just before the next input-shape change, as set_hot does on the main
    // thread.
    std::function<void()> before_next_shape;
    Status set_input_rects(std::string_view l, const std::vector<Rect>& rects) override {
        // std::exchange clears the hook before calling it. So a shape change made by the nested
        // set_hot does not call the hook again.
        if (auto hook = std::exchange(before_next_shape, nullptr)) hook();
        return DesktopShell::set_input_rects(l, rects);
    }
};

TEST(CursorTickRace, AChangeOfStateAppliesTheRectanglesTheLatestSetHotGave) {
    // Process flags are shared across tests, so they are reset both before and after this test.
    test::reset_process_flags();
    RacingShell shell;
    StateRegistry states;
    App app{shell, states};
    register_desktop_state(states);
    states.manage(std::make_unique<SettingsState>(make_default_settings(), "/nonexistent/settings.json"));
    CommandTable table;
    register_desktop_commands(table);
    // The call goes through the command table as the page's invocation would, and returns whether
    // the reply reported success.
    auto set_hot = [&](const Json& rects) {
        bool ok = false;
        handle_invoke(table, app, Invocation{"set_hot", {{"rects", rects}}, false, "main",
                                             [&](bool good, const Json&) { ok = good; }});
        return ok;
    };
    shell.windows["main"].visible = true;
    ASSERT_TRUE(set_hot(Json::array({Json::array({360, 0, 240, 38})})));

    FakePointer probe;
    CursorTracker tracker;
    std::vector<Rect> scratch;
    // Over the pill: the first tick makes the window take the cursor.
    probe.next = PointerSample{400, 10, true, 960, 760, 1.0, false, false};
    // The cursor at (400, 10) lies inside the pill, so this tick makes the window take the cursor.
    cursor_tracker_tick(app, probe, tracker, MonoTime{}, scratch);
    // The cursor leaves the pill; the panel opens as the tick runs.
    const Json panel = Json::array({Json::array({40, 0, 880, 310}), Json::array({40, 322, 880, 106})});
    shell.before_next_shape = [&] { ASSERT_TRUE(set_hot(panel)); };
    // (400, 600) lies outside both the pill and the panel rows 0..310 and 322..428. So the tick
    // changes the input shape, and the hook runs first.
    probe.next = PointerSample{400, 600, true, 960, 760, 1.0, false, false};
    cursor_tracker_tick(app, probe, tracker, MonoTime{} + milliseconds(25), scratch);
    // An empty hook shows that the nested set_hot really ran during the tick.
    EXPECT_FALSE(shell.before_next_shape) << "the page reported during the tick";

    const std::vector<Rect>& shape = shell.windows["main"].input_rects;
    ASSERT_EQ(shape.size(), 2u);
    // Widths of 880 and a second rectangle at y 322 match only the panel. The tick's own change
    // therefore used the rectangles from the latest set_hot, not those it read at the start.
    EXPECT_DOUBLE_EQ(shape[0].w, 880);
    EXPECT_DOUBLE_EQ(shape[1].y, 322);
    test::reset_process_flags();
}

}  // namespace
}  // namespace dz
