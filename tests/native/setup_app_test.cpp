// The set-up routine: thread order, shortcut steps, tray, keep-above,
// placement and the later starts.

#include "app/setup_app.h"
#include "desktop_fixture.h"
#include "fake_tray.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace dz::test {
namespace {

// Each injected step writes to log in call order. launch_thread only records bodies, so no thread
// runs unless a test calls one from bodies.
class SetupAppTest : public DesktopTest {
protected:
    // Registered in the app's state as its TrayApi, so the test can inspect the icon the routine
    // creates or make creation fail.
    FakeTray* tray = nullptr;
    std::vector<std::string> log;  // launches and calls, in order
    // Thread bodies in launch order, kept unrun until a test invokes them.
    std::vector<std::function<void()>> bodies;
    // Steps left unset count as absent subsystems; the routine starts nothing for them.
    SetupDeps deps;

    void SetUp() override {
        DesktopTest::SetUp();
        tray = &static_cast<FakeTray&>(states.manage<TrayApi>(std::make_unique<FakeTray>()));
        add_window("main");
        // With a 1920-wide monitor this width places main at x = (1920 - 960) / 2 = 480.
        shell.windows["main"].w = 960;  // its table size
        shell.windows["main"].h = 760;
        add_window("splash");
        deps.launch_thread = [this](const std::string& name, std::function<void()> body) {
            log.push_back("thread " + name);
            bodies.push_back(std::move(body));
        };
        deps.spawn_intro = [this](App&) { log.push_back("intro"); };
    }

    // Every thread body, each noting its name.
    void fill_all_threads() {
        // Each body only logs "ran" and its name, so a test can tell which body a stored thread
        // holds.
        auto body = [this](const char* name) { return [this, name](App&) { log.push_back(std::string("ran ") + name); }; };
        deps.track_cursor = body("track_cursor");
        deps.watch_tray_menu = body("watch_tray_menu");
        deps.track_typing = body("track_typing");
        deps.media_session_thread = body("media_session_thread");
        deps.run_audio_meter = body("run_audio_meter");
        deps.watch_screen_recording = body("watch_screen_recording");
        deps.watch_foreground = body("watch_foreground");
        deps.run_game_detection = body("run_game_detection");
        deps.run_fps_hotkey_thread = body("run_fps_hotkey_thread");
        deps.watch_clipboard = body("watch_clipboard");
        deps.run_morvek_hotkey_thread = [this](App&, bool on) {
            log.push_back(std::string("ran run_morvek_hotkey_thread ") + (on ? "on" : "off"));
        };
        deps.run_shortcut_thread = body("run_shortcut_thread");
        deps.watch_spotlight_focus = body("watch_spotlight_focus");
        deps.run_spotlight_timers = body("run_spotlight_timers");
        deps.apply_fps_shortcut = [this](const std::string& text) {
            log.push_back("apply_fps_shortcut " + text);
            return Status::fail("Tecla não reconhecida");  // ignored
        };
        deps.apply_spotlight_shortcut = [this](const Settings& s) {
            log.push_back("apply_spotlight_shortcut " + s.spotlight_shortcut);
        };
        deps.spawn_profile_refresh = [this](App&) { log.push_back("profile refresh"); };
        deps.run_startup_update_check = [this](App&) { log.push_back("update check"); };
    }
};

// Each shortcut is applied just before its own thread starts, and the profile refresh, intro and
// update check come after all fourteen launches.
TEST_F(SetupAppTest, StartsTheThreadsInOrderWithTheirShortcutsFirst) {
    fill_all_threads();
    set_settings([](Settings& s) {
        s.fps_shortcut = "Ctrl+F9";
        s.morvek_shortcut = true;
        s.spotlight_shortcut = "Alt+Space";
    });
    ASSERT_TRUE(setup_app(app, deps));
    std::vector<std::string> expected{
        "thread track_cursor",
        "thread watch_tray_menu",
        "thread track_typing",
        "thread media_session_thread",
        "thread run_audio_meter",
        "thread watch_screen_recording",
        "thread watch_foreground",
        "thread run_game_detection",
        "apply_fps_shortcut Ctrl+F9",
        "thread run_fps_hotkey_thread",
        "thread watch_clipboard",
        "thread run_morvek_hotkey_thread",
        "apply_spotlight_shortcut Alt+Space",
        "thread run_shortcut_thread",
        "thread watch_spotlight_focus",
        "thread run_spotlight_timers",
        "profile refresh",
        "intro",
        "update check",
    };
    EXPECT_EQ(log, expected);
    // Each thread runs its own body with the handle; the hotkey thread gets
    // the setting as read by the routine.
    ASSERT_EQ(bodies.size(), 14u);
    // Index 10 is the morvek hotkey thread (the eleventh launch); it gets true because
    // morvek_shortcut was set before set-up.
    bodies[10]();
    EXPECT_EQ(log.back(), "ran run_morvek_hotkey_thread on");
    bodies[0]();
    EXPECT_EQ(log.back(), "ran track_cursor");
    ASSERT_TRUE(app_handle().has_value());
    EXPECT_EQ(&app_handle()->shell, &app.shell);
}

// With only launch_thread and spawn_intro set, the intro is the sole step that runs.
TEST_F(SetupAppTest, AbsentSubsystemsStartNothing) {
    ASSERT_TRUE(setup_app(app, deps));
    EXPECT_EQ(log, std::vector<std::string>{"intro"});
    EXPECT_TRUE(bodies.empty());
}

// The 1024 RGBA bytes pass through unchanged, and the icon's menu handler is live: a settings
// event shows the settings window.
TEST_F(SetupAppTest, CreatesTheTrayIconWiredToTheMenuHandler) {
    deps.tray_icon_rgba.assign(1024, 7);
    ASSERT_TRUE(setup_app(app, deps));
    ASSERT_TRUE(tray->icon.has_value());
    EXPECT_EQ(tray->icon->id, "devoduzor");
    EXPECT_EQ(tray->icon->tooltip, "DevoduZor — área de transferência");
    EXPECT_EQ(tray->icon->menu.size(), 6u);
    EXPECT_EQ(tray->icon->rgba16.size(), 1024u);
    ASSERT_TRUE(tray->icon->on_menu_event);
    tray->icon->on_menu_event("settings");
    EXPECT_TRUE(shell.windows["settings"].visible);
}

// A tray failure returns its own message, and the routine stops before keep-above on main and
// before the intro.
TEST_F(SetupAppTest, TrayFailureIsAStartUpFailure) {
    tray->fail_ops["create"] = "no system tray";
    Status s = setup_app(app, deps);
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message(), "no system tray");
    EXPECT_FALSE(shell.has_op("on_top main"));
    EXPECT_TRUE(log.empty());  // no introduction
}

// Set-up runs twice; clearing the shell ops and the tray icon between runs lets each run be
// checked alone, and keep-above must reach the added side window as well as main.
TEST_F(SetupAppTest, KeepAboveFollowsTheSetting) {
    for (bool always : {true, false}) {
        set_settings([&](Settings& s) { s.always_on_top = always; });
        shell.ops.clear();
        tray->icon.reset();
        add_window("side");
        ASSERT_TRUE(setup_app(app, deps));
        EXPECT_TRUE(shell.has_op(std::string(always ? "on_top" : "not_on_top") + " main"));
        EXPECT_TRUE(shell.has_op(std::string(always ? "on_top" : "not_on_top") + " side"));
    }
}

// A failure at keep-above, at the input shape or at the move is returned with its text, and the
// intro never spawns.
TEST_F(SetupAppTest, WindowStepFailuresAreReturned) {
    struct Case {
        const char* op;
        const char* text;
    };
    for (const Case& c : {Case{"on_top", "keep-above refused"}, Case{"input", "no input shape"},
                          Case{"move", "move refused"}}) {
        shell.fail_ops.clear();
        shell.fail_ops[c.op] = c.text;
        tray->icon.reset();
        log.clear();
        Status s = setup_app(app, deps);
        EXPECT_EQ(s.message(), c.text) << c.op;
        EXPECT_TRUE(log.empty()) << c.op;
    }
}

// With a 1920 by 1040 monitor and a 960-wide main, main is centered at x 480 on the top edge.
TEST_F(SetupAppTest, SetsEyesFlagsPlacesMainAndMakesItClickThrough) {
    set_settings([](Settings& s) {
        s.dynamic_morvek = true;
        s.center_display = "eyes";
        s.eyes_typing = true;
    });
    shell.monitor = MonitorInfo{0, 0, 1920, 1040, 1.0};
    ASSERT_TRUE(setup_app(app, deps));
    EXPECT_TRUE(desktop_flags().eyes_active.load());
    EXPECT_TRUE(desktop_flags().typing_active.load());
    EXPECT_EQ(shell.windows["main"].x, 480);
    EXPECT_EQ(shell.windows["main"].y, 0);
    EXPECT_TRUE(shell.has_op("input main"));
    // An input op with no rectangles leaves main with no input area, so clicks pass through it.
    EXPECT_TRUE(shell.windows["main"].input_rects.empty());
    EXPECT_FALSE(shell.windows["main"].visible);  // the introduction shows it
}

// The threadsafe death-test style runs the set-up in a freshly started process, as worker threads
// are involved.
TEST_F(SetupAppTest, PoisonedSettingsFallBackThenStopTheProcessAtKeepAbove) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fill_all_threads();
    // The lock goes bad while the threads start: the shortcut steps take
    // their fallbacks, and keep-above cannot be read at all.
    deps.launch_thread = [this](const std::string& name, std::function<void()> body) {
        // Poisoning at the game-detection launch means the fps shortcut step, which comes next,
        // already sees a bad lock.
        if (name == "run_game_detection") settings->live.poison_for_test();
        // Running the morvek body at launch puts its output in order between the two shortcut
        // steps.
        if (name == "run_morvek_hotkey_thread") body();
    };
    deps.apply_fps_shortcut = [](const std::string& text) {
        std::fprintf(stderr, "fps shortcut %s\n", text.c_str());
        return Status::ok();
    };
    deps.run_morvek_hotkey_thread = [](App&, bool on) { std::fprintf(stderr, "morvek hotkey %d\n", on); };
    deps.apply_spotlight_shortcut = [](const Settings&) { std::fprintf(stderr, "spotlight shortcut applied\n"); };
    set_settings([](Settings& s) {
        s.fps_shortcut = "Ctrl+F9";
        s.morvek_shortcut = true;
    });
    // Expected order: the fps shortcut falls back to Alt+Shift+F instead of Ctrl+F9, the hotkey
    // thread gets false instead of true, no spotlight line appears, and the process ends at
    // keep-above with the poisoned-lock message.
    EXPECT_DEATH((void)setup_app(app, deps),
                 "fps shortcut Alt\\+Shift\\+F\nmorvek hotkey 0\nset-up: the settings lock is poisoned");
}

}  // namespace
}  // namespace dz::test
