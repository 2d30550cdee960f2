// The foreground watcher: readings of the foreground window turned into
// ForegroundState, and what a tick publishes.

#include "desktop/foreground_watcher.h"
#include "desktop_fixture.h"
#include "platform/linux/process_name.h"

#include <gtest/gtest.h>

namespace dz {
namespace {

// Baseline reading that every table case starts from: a visible, named, unmaximised application
// window on the same monitor, with main known and from another process. Unchanged, it reads as
// {true, false, false}.
ActiveWindowInfo app_window() {
    ActiveWindowInfo w;
    w.exists = true;
    w.visible = true;
    w.class_name = "Gedit";
    w.main_known = true;
    w.same_monitor = true;
    w.process_stem = "gedit";
    return w;
}

// The ForegroundState fields run overApp, browser, maximized, as the event payload further down
// shows. nullopt means no new state at all, for our own window or an unknown main. Minimised beats
// maximised. A maximised window on another monitor counts as none. Lower-case "progman" passing
// shows that shell classes are matched case-sensitively.
TEST(ForegroundFrom, Table) {
    struct Case {
        const char* what;
        std::function<void(ActiveWindowInfo&)> change;
        std::optional<ForegroundState> expected;
    };
    // The all-false state, expected whenever the foreground is no application window.
    const ForegroundState none{};
    const Case cases[] = {
        {"an application in a normal window", [](ActiveWindowInfo&) {}, ForegroundState{true, false, false}},
        {"a browser in a normal window", [](ActiveWindowInfo& w) { w.process_stem = "firefox-esr"; },
         ForegroundState{true, true, false}},
        {"a maximised browser", [](ActiveWindowInfo& w) { w.process_stem = "chromium"; w.maximized = true; },
         ForegroundState{true, true, true}},
        {"a borderless window covering the monitor", [](ActiveWindowInfo& w) { w.covers_monitor = true; },
         ForegroundState{true, false, true}},
        {"no foreground window", [](ActiveWindowInfo& w) { w = ActiveWindowInfo{}; }, none},
        {"our own window", [](ActiveWindowInfo& w) { w.own_process = true; }, std::nullopt},
        {"our own window, even hidden", [](ActiveWindowInfo& w) { w.own_process = true; w.visible = false; },
         std::nullopt},
        {"a hidden window", [](ActiveWindowInfo& w) { w.visible = false; }, none},
        {"a minimised window", [](ActiveWindowInfo& w) { w.minimized = true; w.maximized = true; }, none},
        {"a desktop or dock window", [](ActiveWindowInfo& w) { w.shell_type = true; }, none},
        {"a Windows shell class", [](ActiveWindowInfo& w) { w.class_name = "Shell_TrayWnd"; }, none},
        {"a class that only looks like one", [](ActiveWindowInfo& w) { w.class_name = "progman"; },
         ForegroundState{true, false, false}},
        {"main unknown", [](ActiveWindowInfo& w) { w.main_known = false; }, std::nullopt},
        {"on another monitor, maximised", [](ActiveWindowInfo& w) { w.same_monitor = false; w.maximized = true; },
         none},
        {"a process that cannot be named", [](ActiveWindowInfo& w) { w.process_stem.reset(); w.maximized = true; },
         ForegroundState{true, false, true}},
        {"a stem close to a browser's", [](ActiveWindowInfo& w) { w.process_stem = "chrome-beta"; },
         ForegroundState{true, false, false}},
    };
    // A fresh copy for each case, so one case's changes never leak into the next.
    for (const Case& c : cases) {
        ActiveWindowInfo w = app_window();
        c.change(w);
        EXPECT_EQ(foreground_from(w), c.expected) << c.what;
    }
}

// Matching is exact: a different case ("Chrome"), a suffix ("chrome-beta"), a trailing space or
// the empty string all fail.
TEST(ForegroundLists, BrowsersAndShellClassesCompareExactly) {
    for (const char* b : {"chrome", "msedge", "firefox", "brave", "opera", "opera_gx", "vivaldi", "arc", "iexplore",
                          "zen", "librewolf", "waterfox", "thorium", "chromium", "yandex", "floorp", "duckduckgo",
                          "firefox-esr", "google-chrome", "vivaldi-bin"})
        EXPECT_TRUE(is_browser_stem(b)) << b;
    for (const char* b : {"Chrome", "chrome-beta", "", "gedit", "firefox "}) EXPECT_FALSE(is_browser_stem(b)) << b;
    // Every listed shell class is accepted, but only in its own spelling; "workerw" in lower case
    // is not.
    for (auto cls : SHELL_WINDOW_CLASSES) EXPECT_TRUE(is_shell_window_class(cls));
    EXPECT_FALSE(is_shell_window_class("workerw"));
}

// The stem is lower-cased, including non-ASCII letters, and loses its last extension and a "
// (deleted)" suffix. For example, "python3.11" becomes "python3" and "Chrome.EXE" becomes
// "chrome". A leading-dot name is kept whole, and "/" or "" give nullopt.
TEST(ExecutableStem, LowerCasedFileStem) {
    struct Case {
        const char* path;
        std::optional<std::string> stem;
    } cases[] = {
        {"/opt/google/chrome/Chrome.EXE", "chrome"},
        {"/usr/lib/firefox-esr/firefox-esr", "firefox-esr"},
        {"/usr/bin/python3.11", "python3"},
        {"/usr/bin/gedit (deleted)", "gedit"},
        {"/home/u/.hidden", ".hidden"},
        {"/opt/ÉDITEUR/Éditeur.bin", "éditeur"},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(executable_stem(c.path), c.stem) << c.path;
    // Process 0 has no name; the test's own pid must resolve to one.
    EXPECT_EQ(window_process_name(0), std::nullopt);
    EXPECT_TRUE(window_process_name(static_cast<long>(getpid())).has_value());
}

// Hands back whatever `next` holds on every read, so a test scripts each tick's reading.
struct FakeForeground : ForegroundProbe {
    ActiveWindowInfo next;
    ActiveWindowInfo read() override { return next; }
};

struct ForegroundTickTest : test::DesktopTest {
    FakeForeground probe;
    ForegroundWatcher watcher;
    // Copies the stored state out under the store's access.
    ForegroundState snapshot() {
        return states.get<ForegroundSnapshot>().state.with([](ForegroundState& s) { return s; });
    }
};

// The first reading is all-false and equals the starting state, so nothing is published. "brave"
// publishes {true, true, false}. A repeat changes nothing. Our own window yields nullopt, so the
// stored state stays brave's. The result is exactly one event, sent to "main".
TEST_F(ForegroundTickTest, PublishesChangesOnlyAndKeepsTheLastForeignStateOverOwnWindows) {
    probe.next = ActiveWindowInfo{};
    EXPECT_FALSE(foreground_tick(app, probe, watcher)) << "an all-false first result publishes nothing";
    probe.next = app_window();
    probe.next.process_stem = "brave";
    EXPECT_TRUE(foreground_tick(app, probe, watcher));
    EXPECT_FALSE(foreground_tick(app, probe, watcher));
    probe.next.own_process = true;
    EXPECT_FALSE(foreground_tick(app, probe, watcher));
    EXPECT_EQ(snapshot(), (ForegroundState{true, true, false}));
    auto events = shell.events_named("foreground_state");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, "main");
    EXPECT_EQ(events[0].payload.dump(), R"({"overApp":true,"browser":true,"maximized":false})");
}

// When the store fails, the event still goes out, and the watcher still remembers the state, so an
// identical second tick publishes nothing.
TEST_F(ForegroundTickTest, PoisonedSnapshotStillEmits) {
    states.get<ForegroundSnapshot>().state.poison_for_test();
    probe.next = app_window();
    EXPECT_TRUE(foreground_tick(app, probe, watcher));
    EXPECT_EQ(shell.events_named("foreground_state").size(), 1u);
    EXPECT_FALSE(foreground_tick(app, probe, watcher)) << "remembered although the store failed";
}

}  // namespace
}  // namespace dz
