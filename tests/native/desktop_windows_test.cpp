// Window commands of the morvek and the dialogs, the hand-over of pending
// values and the side window's placement.

#include "desktop/window_commands.h"
#include "core/dispatcher.h"
#include "desktop/main_window.h"
#include "desktop/windows.h"
#include "desktop_fixture.h"
#include "platform/window_stack.h"

#include <gtest/gtest.h>

#include <limits>

namespace dz::test {
namespace {

// The ok flag and value a command answered with.
struct Reply {
    bool ok;
    Json value;
};

class WindowCommandsTest : public DesktopTest {
protected:
    CommandTable table;
    void SetUp() override {
        DesktopTest::SetUp();
        register_desktop_commands(table);
    }
    // Routes the command through the same handle_invoke path the dispatcher uses, with the calling
    // window's label as the caller, and collects the answer from the callback.
    Reply invoke(const std::string& name, Json args = Json::object(), const std::string& window = "main") {
        Reply r{false, Json()};
        bool answered = false;
        handle_invoke(table, app, Invocation{name, std::move(args), false, window, [&](bool ok, const Json& v) {
                                                 r = {ok, v};
                                                 answered = true;
                                             }});
        // Every command these tests send must answer during the call; a command that answers
        // later, or never, fails here.
        EXPECT_TRUE(answered);
        return r;
    }
    // Collects each recorded op whose text ends in a space followed by the label, with that suffix
    // removed: with label "login", "drag login" yields "drag". Ops ending in a longer label that
    // only ends with these letters are skipped because the space is required.
    std::vector<std::string> ops_on(const std::string& label) const {
        std::vector<std::string> out;
        for (const auto& o : shell.ops)
            if (o.size() > label.size() && o.compare(o.size() - label.size(), label.size(), label) == 0 &&
                o[o.size() - label.size() - 1] == ' ')
                out.push_back(o.substr(0, o.size() - label.size() - 1));
        return out;
    }
};

TEST_F(WindowCommandsTest, StartUpFlagsAreSetAndStaySet) {
    // Both flags answer null and stay true when set again; setting them is not a toggle.
    EXPECT_EQ(invoke("main_ready").value, Json(nullptr));
    EXPECT_EQ(invoke("splash_shown").value, Json(nullptr));
    EXPECT_TRUE(desktop_flags().main_ready.load());
    EXPECT_TRUE(desktop_flags().splash_shown.load());
    invoke("main_ready");
    EXPECT_TRUE(desktop_flags().main_ready.load());
}

// A morvek page loaded anew after its web process ended reports ready again;
// once the introduction went to the page before it, it is sent again, or the
// new page would wait for it with no pill drawn.
TEST_F(WindowCommandsTest, MainReadyAfterTheIntroductionHearsItAgain) {
    invoke("main_ready");
    // The first ready report sends no introduction, because intro_sent is still false.
    EXPECT_TRUE(shell.events_named("morvek_intro").empty());
    desktop_flags().intro_sent = true;
    invoke("main_ready");
    auto sent = shell.events_named("morvek_intro");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "main");
    EXPECT_EQ(sent[0].payload, Json(nullptr));
}

// The dialog labels settings and login are destroyed outright, while update is only hidden and
// keeps existing.
TEST_F(WindowCommandsTest, HideDestroysDialogsAndHidesOtherWindows) {
    for (const char* label : {"settings", "login"}) {
        add_window(label, true);
        Reply r = invoke("hide", Json::object(), label);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, Json(nullptr));
        EXPECT_FALSE(shell.window_exists(label)) << label;
    }
    add_window("update", true);
    EXPECT_TRUE(invoke("hide", Json::object(), "update").ok);
    ASSERT_TRUE(shell.window_exists("update"));
    EXPECT_FALSE(shell.windows["update"].visible);
}

TEST_F(WindowCommandsTest, HideAndDragAnswerTheShellsError) {
    add_window("update", true);
    shell.fail_ops["hide"] = "hide refused";
    shell.fail_ops["drag"] = "no pointer grab";
    Reply h = invoke("hide", Json::object(), "update");
    EXPECT_FALSE(h.ok);
    EXPECT_EQ(h.value, Json("hide refused"));
    Reply d = invoke("start_drag", Json::object(), "update");
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.value, Json("no pointer grab"));
    // A failing destroy of a dialog is not reported: it happens on a worker.
    add_window("settings", true);
    shell.fail_ops["close"] = "cannot close";
    EXPECT_TRUE(invoke("hide", Json::object(), "settings").ok);
}

TEST_F(WindowCommandsTest, StartDragMovesTheCallingWindow) {
    add_window("login", true);
    EXPECT_TRUE(invoke("start_drag", Json::object(), "login").ok);
    EXPECT_EQ(ops_on("login"), std::vector<std::string>{"drag"});
}

TEST_F(WindowCommandsTest, SettingsTabIsStoredWhenClosedAndTakenOnce) {
    // With no settings window, the tab is stored and the window is built, centred, unminimised,
    // shown and focused in that order; no settings_tab event is sent.
    EXPECT_EQ(invoke("open_settings_tab", {{"tab", "sobre"}}).value, Json(nullptr));
    EXPECT_EQ(ops_on("settings"), (std::vector<std::string>{"create", "center", "unminimize", "show", "focus"}));
    EXPECT_TRUE(shell.events_named("settings_tab").empty());
    // The first take returns the stored tab and clears it, so the second take answers null.
    EXPECT_EQ(invoke("take_settings_tab").value, Json("sobre"));
    EXPECT_EQ(invoke("take_settings_tab").value, Json(nullptr));
}

TEST_F(WindowCommandsTest, SettingsTabIsSentWhenOpen) {
    // When the window exists, the tab goes to it as an event and nothing is stored, so the take
    // answers null.
    add_window("settings", false);
    invoke("open_settings_tab", {{"tab", "conta"}});
    auto ev = shell.events_named("settings_tab");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].target, "settings");
    EXPECT_EQ(ev[0].payload, Json("conta"));
    EXPECT_EQ(invoke("take_settings_tab").value, Json(nullptr));
    EXPECT_TRUE(shell.windows["settings"].visible);
    EXPECT_TRUE(shell.windows["settings"].focused);
}

TEST_F(WindowCommandsTest, LaterTabReplacesAnEarlierPendingOne) {
    shell.known_labels.clear();  // the window cannot be built: the value waits
    invoke("open_settings_tab", {{"tab", "geral"}});
    invoke("open_settings_tab", {{"tab", "sobre"}});
    EXPECT_FALSE(shell.window_exists("settings"));
    EXPECT_EQ(invoke("take_settings_tab").value, Json("sobre"));
}

// Each command checks its own argument: a missing key, a wrong type (a number where text or a flag
// is expected) or a null all fail, and the error text names both the key and the command.
TEST_F(WindowCommandsTest, ArgumentErrorsNameTheKey) {
    struct Case {
        const char* command;
        Json args;
        const char* key;
    };
    for (const Case& c : {Case{"open_settings_tab", Json::object(), "tab"}, Case{"open_settings_tab", {{"tab", 3}}, "tab"},
                          Case{"open_login", {{"mode", nullptr}}, "mode"}, Case{"set_panel_topmost", {{"on", 1}}, "on"},
                          Case{"set_side_expanded", Json::object(), "expanded"}, Case{"set_hot", Json::object(), "rects"}}) {
        Reply r = invoke(c.command, c.args);
        EXPECT_FALSE(r.ok) << c.command;
        std::string text = r.value.get<std::string>();
        EXPECT_NE(text.find(c.key), std::string::npos) << text;
        EXPECT_NE(text.find(c.command), std::string::npos) << text;
    }
    // A rejected argument stops the command before it touches any window.
    EXPECT_TRUE(shell.ops.empty());
}

TEST_F(WindowCommandsTest, PoisonedPendingSlotsStoreNothingAndTakeNull) {
    // Poisoning the pending slots makes storing silently do nothing and taking answer null, yet
    // the windows still open.
    states.get<PendingSettingsTab>().value.poison_for_test();
    states.get<PendingLoginMode>().value.poison_for_test();
    EXPECT_TRUE(invoke("open_settings_tab", {{"tab", "sobre"}}).ok);
    EXPECT_TRUE(shell.windows["settings"].visible);  // still opens
    EXPECT_EQ(invoke("take_settings_tab").value, Json(nullptr));
    EXPECT_TRUE(invoke("open_login", {{"mode", "register"}}).ok);
    EXPECT_EQ(invoke("take_login_mode").value, Json(nullptr));
}

TEST_F(WindowCommandsTest, LoginModeIsRegisterOnlyForTheExactText) {
    struct Case {
        const char* mode;
        const char* expected;
    };
    // Only the exact text "register" gives register; a different case, an empty text or a trailing
    // space all give login.
    for (const Case& c : {Case{"register", "register"}, Case{"Register", "login"}, Case{"login", "login"},
                          Case{"", "login"}, Case{"register ", "login"}}) {
        // Erasing the window first makes each open go through the stored-value path instead of the
        // event path.
        shell.windows.erase("login");
        invoke("open_login", {{"mode", c.mode}});
        EXPECT_EQ(invoke("take_login_mode").value, Json(c.expected)) << c.mode;
    }
}

// With login already open, the mode is sent as an event instead of stored, settings is minimised
// and login is focused.
TEST_F(WindowCommandsTest, OpenLoginWhileOpenSendsTheModeAndMinimisesSettings) {
    add_window("login", true);
    add_window("settings", true);
    invoke("open_login", {{"mode", "register"}});
    auto ev = shell.events_named("login_mode");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].target, "login");
    EXPECT_EQ(ev[0].payload, Json("register"));
    EXPECT_EQ(invoke("take_login_mode").value, Json(nullptr));
    EXPECT_TRUE(shell.has_op("minimize settings"));
    EXPECT_TRUE(shell.windows["login"].focused);
}

// Closing login always ends with settings shown, whether or not a login window existed.
TEST_F(WindowCommandsTest, CloseLoginDestroysItAndOpensSettings) {
    add_window("login", true);
    EXPECT_EQ(invoke("close_login").value, Json(nullptr));
    EXPECT_FALSE(shell.window_exists("login"));
    EXPECT_TRUE(shell.windows["settings"].visible);

    shell.windows.clear();
    invoke("close_login");  // no sign-in window: settings opens anyway
    EXPECT_TRUE(shell.windows["settings"].visible);
}

TEST_F(WindowCommandsTest, OpenSettingsWindowAndUnknownLabels) {
    EXPECT_EQ(invoke("open_settings_window").value, Json(nullptr));
    EXPECT_TRUE(shell.windows["settings"].visible);
    // An unknown label builds no window.
    open_window(app, "nonexistent");
    EXPECT_FALSE(shell.window_exists("nonexistent"));
}

// At scale 2 the stored rectangles stay in physical pixels while the shell's input shape is
// halved: x 10 becomes 5, y 20 becomes 10, width 300.5 becomes 150.25 and rounds outward to 151,
// and the 2 by 2 rectangle becomes 1 by 1.
TEST_F(WindowCommandsTest, SetHotStoresRectanglesAndClickThroughShape) {
    add_window("main");
    shell.monitor = MonitorInfo{0, 0, 2880, 1800, 2.0};
    Reply r = invoke("set_hot", {{"rects", Json::array({Json::array({10, 20, 300.5, 40}), Json::array({0, 0, 2, 2})})}});
    EXPECT_EQ(r.value, Json(nullptr));
    auto stored = states.get<HotRects>().rects.with([](std::vector<Rect>& v) { return v; });
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_DOUBLE_EQ(stored[0].w, 300.5);
    // Each accepted call bumps the generation by one, including a call with an empty list.
    EXPECT_EQ(desktop_flags().hot_rects_generation.load(), 1u);
    // The shell's input shape is in logical pixels, rounded outward.
    const auto& input = shell.windows["main"].input_rects;
    ASSERT_EQ(input.size(), 2u);
    EXPECT_DOUBLE_EQ(input[0].x, 5);
    EXPECT_DOUBLE_EQ(input[0].y, 10);
    EXPECT_DOUBLE_EQ(input[0].w, 151);
    EXPECT_DOUBLE_EQ(input[0].h, 20);
    EXPECT_DOUBLE_EQ(input[1].w, 1);

    EXPECT_TRUE(invoke("set_hot", {{"rects", Json::array()}}).ok);
    EXPECT_TRUE(states.get<HotRects>().rects.with([](std::vector<Rect>& v) { return v.empty(); }));
    EXPECT_EQ(desktop_flags().hot_rects_generation.load(), 2u);
}

TEST_F(WindowCommandsTest, MalformedRectsChangeNothing) {
    add_window("main");
    invoke("set_hot", {{"rects", Json::array({Json::array({1, 2, 3, 4})})}});
    // Refused inputs: one short entry among good ones, a text where a number is expected, a JSON
    // text instead of an array, and a bare number instead of a rectangle.
    for (const Json& bad : {Json::array({Json::array({1, 2, 3, 4}), Json::array({1, 2, 3})}),
                            Json::array({Json::array({1, 2, 3, "4"})}), Json("[]"), Json::array({5})}) {
        Reply r = invoke("set_hot", {{"rects", bad}});
        EXPECT_FALSE(r.ok) << bad.dump();
    }
    // A refused call neither bumps the generation nor replaces the stored single rectangle.
    EXPECT_EQ(desktop_flags().hot_rects_generation.load(), 1u);
    EXPECT_EQ(states.get<HotRects>().rects.with([](std::vector<Rect>& v) { return v.size(); }), 1u);
}

TEST_F(WindowCommandsTest, SetHotRefusesWhatNoPageMeansAndKeepsTheOldRectangles) {
    add_window("main");
    invoke("set_hot", {{"rects", Json::array({Json::array({1, 2, 3, 4})})}});
    const double inf = std::numeric_limits<double>::infinity();
    Json many = Json::array();
    // 65 rectangles is one more than the 64 accepted below.
    for (int i = 0; i < 65; ++i) many.push_back(Json::array({i, 0, 1, 1}));
    // Besides the count, infinite values, huge coordinates, a height of 32768 and a huge negative
    // y are refused; the error text stays on one line and names rects.
    for (const Json& bad : {many, Json::array({Json::array({0, 0, inf, 10})}),
                            Json::array({Json::array({-inf, 0, 10, 10})}),
                            Json::array({Json::array({1e9, 0, 10, 10})}),
                            Json::array({Json::array({0, 0, 10, 32768})}),
                            Json::array({Json::array({0, -1e300, 10, 10})})}) {
        Reply r = invoke("set_hot", {{"rects", bad}});
        ASSERT_FALSE(r.ok) << bad.dump().substr(0, 80);
        std::string text = r.value.get<std::string>();
        EXPECT_EQ(text.find('\n'), std::string::npos);
        EXPECT_NE(text.find("rects"), std::string::npos) << text;
    }
    EXPECT_EQ(desktop_flags().hot_rects_generation.load(), 1u);
    auto kept = states.get<HotRects>().rects.with([](std::vector<Rect>& v) { return v; });
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_DOUBLE_EQ(kept[0].w, 3);
    EXPECT_EQ(shell.windows["main"].input_rects.size(), 1u);

    // The limits themselves are accepted.
    Json full = Json::array();
    // These values sit right at the accepted limits, 64 rectangles with coordinates of ±32767, and
    // the call succeeds.
    for (int i = 0; i < 64; ++i) full.push_back(Json::array({-32767, 32767, 0.5, 1}));
    EXPECT_TRUE(invoke("set_hot", {{"rects", full}}).ok);
    EXPECT_EQ(desktop_flags().hot_rects_generation.load(), 2u);
}

// At scale 2 every value is halved: 144 becomes 72, height 1000 becomes 500, one radius of 44
// becomes 22 on all four corners, and a four-radius list 0, 0, 38, 38 becomes 0, 0, 19, 19; no
// fifth entry means square corners.
TEST_F(WindowCommandsTest, SetDrawnGivesTheCallersWindowItsRoundedBoxesInLogicalPixels) {
    add_window("spotlight");
    shell.monitor = MonitorInfo{0, 0, 2880, 1800, 2.0};
    Reply r = invoke("set_drawn",
                     {{"rects", Json::array({Json::array({144, 144, 1520, 1000, 44}),
                                             Json::array({10, 0, 500, 76, Json::array({0, 0, 38, 38})}),
                                             Json::array({0, 0, 2, 2})})}},
                     "spotlight");
    ASSERT_TRUE(r.ok) << r.value.dump();
    const auto& drawn = shell.windows["spotlight"].drawn_rects;
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_DOUBLE_EQ(drawn[0].rect.x, 72);
    EXPECT_DOUBLE_EQ(drawn[0].rect.h, 500);
    EXPECT_EQ(drawn[0].radii, (std::array<double, 4>{22, 22, 22, 22}));
    EXPECT_EQ(drawn[1].radii, (std::array<double, 4>{0, 0, 19, 19}));
    EXPECT_EQ(drawn[2].radii, (std::array<double, 4>{0, 0, 0, 0}));
    EXPECT_TRUE(shell.windows["main"].drawn_rects.empty()) << "only the caller's window";

    const double inf = std::numeric_limits<double>::infinity();
    // Refused fifth entries: a negative radius, infinity, text, a radius list of three, and a
    // sixth value; an oversized width is refused too.
    for (const Json& bad : {Json::array({Json::array({0, 0, 10, 10, -1})}), Json::array({Json::array({0, 0, 10, 10, inf})}),
                            Json::array({Json::array({0, 0, 10, 10, "4"})}),
                            Json::array({Json::array({0, 0, 10, 10, Json::array({1, 2, 3})})}),
                            Json::array({Json::array({0, 0, 10, 10, 1, 2})}), Json::array({Json::array({0, 0, 1e9, 10, 1})})}) {
        Reply refused = invoke("set_drawn", {{"rects", bad}}, "spotlight");
        EXPECT_FALSE(refused.ok) << bad.dump();
    }
    EXPECT_EQ(shell.windows["spotlight"].drawn_rects.size(), 3u) << "a refused call changes nothing";
    // set_hot keeps taking four numbers only.
    EXPECT_FALSE(invoke("set_hot", {{"rects", Json::array({Json::array({0, 0, 10, 10, 2})})}}).ok);
}

// Edges round outward, the left and top down and the right and bottom up. For 10.5, 20.25, 30, 40
// at scale 1, the left is 10, the right 40.5 rounds up to 41 so the width is 31, and the bottom
// 60.25 rounds up to 61 so the height is 41. At scale 1.5, 10 becomes 6.67, floored to 6, and 25
// becomes 16.67, raised to 17, giving a width of 11.
TEST(InputShape, RoundsOutwardAtEveryScale) {
    struct Case {
        Rect physical;
        double scale;
        Rect logical;  // w = 0 for none
    } cases[] = {
        {{10, 20, 30, 40}, 1, {10, 20, 30, 40}},
        {{10.5, 20.25, 30, 40}, 1, {10, 20, 31, 41}},
        {{-3.5, -0.5, 2, 1}, 1, {-4, -1, 3, 2}},
        {{11, 21, 30, 41}, 2, {5, 10, 16, 21}},
        {{720, 0, 480, 76}, 2, {360, 0, 240, 38}},
        {{1, 1, 0.25, 0.25}, 2, {0, 0, 1, 1}},
        {{10, 10, 15, 15}, 1.5, {6, 6, 11, 11}},
        {{10, 10, 0, 15}, 1, {0, 0, 0, 0}},
        {{10, 10, 15, -3}, 1, {0, 0, 0, 0}},
        {{10, 10, 15, 15}, 0, {10, 10, 15, 15}},  // a scale that cannot be read counts as 1
    };
    for (const Case& c : cases) {
        auto out = input_shape_rects({c.physical}, c.scale);
        // A zero logical width in a case means a zero or negative physical size yields no
        // rectangle at all.
        if (c.logical.w == 0) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ((std::vector<double>{out[0].x, out[0].y, out[0].w, out[0].h}),
                  (std::vector<double>{c.logical.x, c.logical.y, c.logical.w, c.logical.h}))
            << c.physical.x << "," << c.physical.y << "," << c.physical.w << "," << c.physical.h << " @" << c.scale;
    }
}

TEST_F(WindowCommandsTest, LosingTheFocusOrACollapseRequestAsksThePageToCollapse) {
    add_window("main", true);
    // Losing focus sends collapse_morvek with an empty target, meaning every window, and runs no
    // script.
    main_focus_lost(app);
    auto events = shell.events_named("collapse_morvek");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "") << "to every window";
    EXPECT_EQ(events[0].payload, Json(nullptr));
    // The explicit collapse also sends the event, and it runs the page's collapse function in main
    // only when main exists.
    collapse_morvek_window(app);
    EXPECT_EQ(shell.events_named("collapse_morvek").size(), 2u);
    ASSERT_EQ(shell.scripts.size(), 1u);
    EXPECT_EQ(shell.scripts[0], (std::pair<std::string, std::string>{"main", "window.__collapseMorvek && window.__collapseMorvek()"}));
    shell.windows.erase("main");
    collapse_morvek_window(app);
    EXPECT_EQ(shell.scripts.size(), 1u) << "no script without main";
}

TEST_F(WindowCommandsTest, SetHotWithPoisonedLockFails) {
    // A poisoned lock answers the kPoisonedLock text and leaves the generation at 0.
    states.get<HotRects>().rects.poison_for_test();
    Reply r = invoke("set_hot", {{"rects", Json::array()}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, Json(kPoisonedLock));
    EXPECT_EQ(desktop_flags().hot_rects_generation.load(), 0u);
}

// The window is on top when the argument or the always_on_top setting is true.
TEST_F(WindowCommandsTest, PanelTopmostFollowsArgumentOrSetting) {
    add_window("main");
    struct Case {
        bool on, always, expected;
    };
    for (const Case& c : {Case{true, false, true}, Case{false, false, false}, Case{false, true, true},
                          Case{true, true, true}}) {
        set_settings([&](Settings& s) { s.always_on_top = c.always; });
        EXPECT_EQ(invoke("set_panel_topmost", {{"on", c.on}}).value, Json(nullptr));
        EXPECT_EQ(shell.windows["main"].on_top, c.expected) << c.on << c.always;
    }
}

TEST_F(WindowCommandsTest, PanelTopmostErrors) {
    // No main: nothing happens.
    EXPECT_EQ(invoke("set_panel_topmost", {{"on", true}}).value, Json(nullptr));
    add_window("main");
    shell.fail_ops["on_top"] = "window manager refused";
    Reply r = invoke("set_panel_topmost", {{"on", true}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, Json("window manager refused"));
    // With the settings lock poisoned, the command answers the poisoned-lock text.
    settings->live.poison_for_test();
    Reply p = invoke("set_panel_topmost", {{"on", true}});
    EXPECT_EQ(p.value, Json(kPoisonedLock));
}

// Before any watcher report, each command answers fixed defaults with everything false.
TEST_F(WindowCommandsTest, WatcherValuesHaveDefaultsBeforeTheFirstReport) {
    Reply fg = invoke("get_foreground_state");
    EXPECT_EQ(fg.value.dump(), R"({"overApp":false,"browser":false,"maximized":false})");
    EXPECT_EQ(invoke("get_stealth").value, Json(false));
    EXPECT_EQ(invoke("get_recording_state").value.dump(), R"({"recording":false})");
}

TEST_F(WindowCommandsTest, WatcherValuesAnswerTheLastPublished) {
    states.get<ForegroundSnapshot>().state.with([](ForegroundState& s) { s = {true, true, false}; });
    states.get<RecordingSnapshot>().json.with(
        [](std::string& s) { s = R"({"app":"OBS Studio","recording":true,"since":1700000000})"; });
    desktop_flags().stealth = true;
    EXPECT_EQ(invoke("get_foreground_state").value.dump(), R"({"overApp":true,"browser":true,"maximized":false})");
    EXPECT_EQ(invoke("get_stealth").value, Json(true));
    EXPECT_EQ(invoke("get_recording_state").value.dump(), R"({"app":"OBS Studio","recording":true,"since":1700000000})");

    // Poisoned snapshots fall back to the same defaults, not the last published values.
    states.get<ForegroundSnapshot>().state.poison_for_test();
    states.get<RecordingSnapshot>().json.poison_for_test();
    EXPECT_EQ(invoke("get_foreground_state").value.dump(), R"({"overApp":false,"browser":false,"maximized":false})");
    EXPECT_EQ(invoke("get_recording_state").value.dump(), R"({"recording":false})");
}

TEST_F(WindowCommandsTest, WatcherValuesWithoutRegisteredSnapshots) {
    // A registry with no desktop state still answers the defaults, so these commands cope with
    // missing state objects.
    StateRegistry bare;
    App bare_app{shell, bare};
    Reply r{false, Json()};
    handle_invoke(table, bare_app, Invocation{"get_recording_state", Json::object(), false, "main",
                                              [&](bool ok, const Json& v) { r = {ok, v}; }});
    EXPECT_EQ(r.value.dump(), R"({"recording":false})");
    handle_invoke(table, bare_app, Invocation{"take_settings_tab", Json::object(), false, "settings",
                                              [&](bool ok, const Json& v) { r = {ok, v}; }});
    EXPECT_EQ(r.value, Json(nullptr));
}

// A stack that reports a fixed client origin and records each point it is asked about, answering
// covered for all of them.
class FakeStack : public WindowStack {
public:
    std::optional<ScreenPoint> origin = ScreenPoint{100, 50};
    bool covered = false;
    std::vector<ScreenPoint> probes;
    std::optional<ScreenPoint> client_origin(std::string_view) override { return origin; }
    bool covered_above(std::string_view, ScreenPoint p) override {
        probes.push_back(p);
        return covered;
    }
};

// One arrangement: main shown, two hot rectangles, a stack that covers
// whatever it is asked about unless told otherwise.
struct VisibleRig {
    DesktopShell shell;
    StateRegistry states;
    App app{shell, states};
    FakeStack* stack;
    SettingsState* settings;
    VisibleRig() {
        reset_process_flags();
        register_desktop_state(states);
        Settings s = make_default_settings();
        s.always_on_top = false;
        settings = &states.manage(std::make_unique<SettingsState>(s, "/nonexistent/settings.json"));
        // The stack is registered under the WindowStack type and cast back so the test can reach
        // its fields.
        stack = &static_cast<FakeStack&>(states.manage<WindowStack>(std::make_unique<FakeStack>()));
        shell.windows["main"].visible = true;
        states.get<HotRects>().rects.with([](std::vector<Rect>& r) { r = {{10, 20, 30.9, 8}, {500, 500, 10, 10}}; });
    }
};

// The probe point is the stack's origin plus the centre of the first rectangle only; the second
// rectangle is never asked about.
TEST(MorvekVisible, ProbesTheCentreOfTheFirstRectangle) {
    VisibleRig rig;
    EXPECT_TRUE(morvek_visible(rig.app));
    ASSERT_EQ(rig.stack->probes.size(), 1u);
    EXPECT_EQ(rig.stack->probes[0].x, 125);  // 100 + trunc(10 + 15.45)
    EXPECT_EQ(rig.stack->probes[0].y, 74);   // 50 + (20 + 4)
    rig.stack->covered = true;
    EXPECT_FALSE(morvek_visible(rig.app));
}

TEST(MorvekVisible, AnswersWithoutProbing) {
    struct Case {
        const char* name;
        std::function<void(VisibleRig&)> arrange;
        bool expected;
    };
    // Always on top, no origin, no rectangles or a poisoned rectangle lock all answer visible
    // without asking the stack; a hidden, missing or unknown main answers not visible.
    std::vector<Case> cases{
        {"always on top", [](VisibleRig& r) { r.settings->live.with([](Settings& s) { s.always_on_top = true; }); }, true},
        {"no origin", [](VisibleRig& r) { r.stack->origin.reset(); }, true},
        {"no rectangles", [](VisibleRig& r) { r.states.get<HotRects>().rects.with([](std::vector<Rect>& v) { v.clear(); }); }, true},
        {"poisoned rectangles", [](VisibleRig& r) { r.states.get<HotRects>().rects.poison_for_test(); }, true},
        {"main hidden", [](VisibleRig& r) { r.shell.windows["main"].visible = false; }, false},
        {"main missing", [](VisibleRig& r) { r.shell.windows.erase("main"); }, false},
        {"visibility unknown", [](VisibleRig& r) { r.shell.visibility_unknown = true; }, false},
    };
    for (auto& c : cases) {
        VisibleRig rig;
        rig.stack->covered = true;
        c.arrange(rig);
        EXPECT_EQ(morvek_visible(rig.app), c.expected) << c.name;
        EXPECT_TRUE(rig.stack->probes.empty()) << c.name;
    }
}

// A poisoned settings lock does not decide the answer: the probe still runs, and the covered stack
// makes it false.
TEST(MorvekVisible, PoisonedSettingsLetTheWalkDecide) {
    VisibleRig rig;
    rig.settings->live.poison_for_test();
    rig.stack->covered = true;
    EXPECT_FALSE(morvek_visible(rig.app));
}

// With no WindowStack registered, the answer follows only main's visibility.
TEST_F(WindowCommandsTest, MorvekVisibleCommandWithoutAWindowStack) {
    add_window("main", true);
    set_settings([](Settings& s) { s.always_on_top = false; });
    EXPECT_EQ(invoke("morvek_visible").value, Json(true));
    shell.windows["main"].visible = false;
    EXPECT_EQ(invoke("morvek_visible").value, Json(false));
}

// x is the work-area left plus half of the work-area width minus the window's outer width, and y
// is the work-area top. For 1000 wide and 960 outer that is 20; for 2560 and 1442 it is 1920 +
// 559; for 1003 outer it is -3 / 2, truncated to -1. In the last case the sum would pass the int
// range, and the expected x stays at 2147483647.
TEST_F(WindowCommandsTest, PlaceMainCentresItsOuterSizeOnTheWorkAreaTop) {
    struct Case {
        const char* name;
        MonitorInfo work_area;
        int outer_width;
        int x;
    };
    const Case cases[] = {
        {"centred below a top panel", {0, 32, 1000, 1000, 1.0}, 960, 20},
        // The quotient truncates toward zero: -3 / 2 is -1.
        {"wider than the work area", {0, 0, 1000, 1000, 1.0}, 1003, -1},
        // The size the window has, not its table width at the scale (1440).
        {"second monitor, scaled", {1920, 0, 2560, 1400, 1.5}, 1442, 1920 + 559},
        {"no room for any sum", {2147483000, 0, 2147483647, 10, 1.0}, 0, 2147483647},
    };
    add_window("main");
    for (const Case& c : cases) {
        shell.monitor = c.work_area;
        shell.windows["main"].w = c.outer_width;
        shell.windows["main"].h = 760;
        ASSERT_TRUE(place_main_window(app)) << c.name;
        EXPECT_EQ(shell.windows["main"].x, c.x) << c.name;
        EXPECT_EQ(shell.windows["main"].y, c.work_area.y) << c.name;
    }
}

// A failed outer-size query answers "window not found: main" even though the configured message is
// empty, and main is not moved.
TEST_F(WindowCommandsTest, PlaceMainFailsWithoutMovingWhenItsSizeOrMoveFails) {
    add_window("main");
    shell.windows["main"].w = 960;
    shell.fail_ops["outer_size"] = "";
    EXPECT_EQ(place_main_window(app).message(), "window not found: main");
    EXPECT_FALSE(shell.has_op("move main"));
    shell.fail_ops.clear();
    shell.fail_ops["move"] = "move refused";
    EXPECT_EQ(place_main_window(app).message(), "move refused");
    // With no monitor the placement succeeds without moving anything.
    shell.monitor.reset();
    EXPECT_TRUE(place_main_window(app));  // no monitor: nothing is asked or moved
}

// Collapsed is 112 by 38 with a 12 margin at scale 1, and expanded is 330 by 452. Each is
// multiplied by the scale and halves round away from zero: 38 × 1.25 = 47.5 gives 48, and 452 ×
// 1.5 gives 678.
TEST(SideGeometry, ScalesAndRoundsHalvesAway) {
    struct Case {
        double scale;
        bool expanded;
        int w, h, m;
    };
    for (const Case& c : {Case{1.0, false, 112, 38, 12}, Case{1.5, false, 168, 57, 18}, Case{1.5, true, 495, 678, 18},
                          Case{1.25, false, 140, 48, 15}, Case{2.0, true, 660, 904, 24}}) {
        SideGeometry g = side_geometry(c.scale, c.expanded);
        EXPECT_EQ(g.width, c.w) << c.scale;
        EXPECT_EQ(g.height, c.h) << c.scale;
        EXPECT_EQ(g.margin, c.m) << c.scale;
    }
}

TEST_F(WindowCommandsTest, SideExpandedPlacesAtTheTopRightOfMainsMonitor) {
    // Without a side window, the command answers a not-found text instead of an error flag check.
    EXPECT_EQ(invoke("set_side_expanded", {{"expanded", true}}).value, Json("janela da ilha lateral não encontrada"));
    add_window("main");
    add_window("side", true);
    shell.monitor = MonitorInfo{0, 40, 2560, 1400, 1.5};
    EXPECT_EQ(invoke("set_side_expanded", {{"expanded", false}}).value, Json(nullptr));
    auto& side = shell.windows["side"];
    // x is the monitor's right edge minus the width minus the margin: 2560 − 168 − 18 = 2374, and
    // when expanded 2560 − 495 − 18 = 2047; y is the monitor top, 40.
    EXPECT_EQ(std::make_tuple(side.w, side.h, side.x, side.y), std::make_tuple(168, 57, 2374, 40));
    invoke("set_side_expanded", {{"expanded", true}});
    EXPECT_EQ(std::make_tuple(side.w, side.h, side.x, side.y), std::make_tuple(495, 678, 2047, 40));

    shell.fail_ops["resize"] = "resize refused";
    EXPECT_EQ(invoke("set_side_expanded", {{"expanded", true}}).value, Json("resize refused"));
    shell.monitor.reset();
    // With no monitor, the answer is the monitor-not-found text.
    EXPECT_EQ(invoke("set_side_expanded", {{"expanded", true}}).value, Json("monitor não encontrado"));
}

// Enabling builds and shows side at its collapsed width of 112, not on top when always_on_top is
// off, and sets side_enabled; disabling destroys it and clears the flag.
TEST_F(WindowCommandsTest, SideWindowFollowsTheLastWantedState) {
    set_settings([](Settings& s) { s.always_on_top = false; });
    set_side_window_enabled(app, true);
    ASSERT_TRUE(shell.window_exists("side"));
    EXPECT_TRUE(shell.windows["side"].visible);
    EXPECT_TRUE(shell.has_op("not_on_top side"));
    EXPECT_EQ(shell.windows["side"].w, 112);
    EXPECT_TRUE(desktop_flags().side_enabled.load());
    set_side_window_enabled(app, false);
    EXPECT_FALSE(shell.window_exists("side"));
    EXPECT_FALSE(desktop_flags().side_enabled.load());
}

}  // namespace
}  // namespace dz::test
